# i686 only: the import library of a DLL whose .def names WINAPI functions plainly. Callers
# refer to FKillNDialogs@4, which an import library written from the plain .def lacks, so
# it is written again by dlltool from the DLL's own exports, each under the decorated name
# its symbol table gives it and imported under the plain one (--kill-at).
# Inputs: DLL (the built image), NM, OBJDUMP, DLLTOOL, OUT (the import library).
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${DLL}")
endif()
execute_process(COMMAND ${NM} ${DLL} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${DLL}")
endif()
string(REGEX MATCH "Ordinal Base ([0-9]+)" base "${table}")
set(base ${CMAKE_MATCH_1})
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[ *[0-9]+\\] [^\n]*\n)*" rows "${table}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_]*" rows "${rows}")
get_filename_component(dll_name ${DLL} NAME)
set(def "LIBRARY \"${dll_name}\"\nEXPORTS\n")
foreach(row IN LISTS rows)
  string(REGEX MATCH "\\[ *([0-9]+)\\] (.*)" _ "${row}")
  math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
  set(name ${CMAKE_MATCH_2})
  set(decorated ${name})
  if(symbols MATCHES " T _${name}(@[0-9]+)\n")
    set(decorated ${name}${CMAKE_MATCH_1})
  endif()
  string(APPEND def "    ${decorated} @${ordinal}\n")
endforeach()
file(WRITE ${OUT}.def "${def}")
execute_process(
  COMMAND ${DLLTOOL} --machine i386 --kill-at --input-def ${OUT}.def --dllname ${dll_name}
          --output-lib ${OUT}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dlltool failed for ${OUT}")
endif()
