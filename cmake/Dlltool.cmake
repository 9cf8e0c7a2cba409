# run_dlltool(OUT ARG...): dlltool writing OUT, failing the build when it fails. dlltool
# (binutils 2.40) leaves two empty temporary files behind in TMPDIR on every run, so it
# runs with a folder of its own beside OUT as TMPDIR, removed afterwards.
function(run_dlltool out)
  set(scratch "${out}.tmp")
  file(MAKE_DIRECTORY "${scratch}")
  set(saved "$ENV{TMPDIR}")
  set(ENV{TMPDIR} "${scratch}")
  execute_process(COMMAND ${DLLTOOL} ${ARGN} --output-lib ${out} RESULT_VARIABLE status)
  set(ENV{TMPDIR} "${saved}")
  file(REMOVE_RECURSE "${scratch}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dlltool failed for ${out}")
  endif()
endfunction()
