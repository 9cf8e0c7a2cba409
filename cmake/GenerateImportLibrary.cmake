# Turns a DLL's module-definition file and the names a program imports from it into an
# import library by ordinal: a .def of those rows alone, each NONAME, given to dlltool.
# Inputs: DEF, DLL (file name), NAMES (comma-separated), DLLTOOL, MACHINE (i686 or x86_64),
# OUT (the library).
include(${CMAKE_CURRENT_LIST_DIR}/Dlltool.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/DefOrdinals.cmake)
string(REPLACE "," ";" NAMES "${NAMES}")
read_def_ordinals(${DEF})

set(rows "")
foreach(name IN LISTS NAMES)
  if(NOT DEFINED ordinal_of_${name})
    message(FATAL_ERROR "${DEF} exports no ${name}")
  endif()
  string(APPEND rows "    ${name} @${ordinal_of_${name}} NONAME\n")
endforeach()
file(WRITE "${OUT}.def" "; Generated from ${DEF} for the imports of one program.
LIBRARY \"${DLL}\"
EXPORTS
${rows}")
if(MACHINE STREQUAL "i686")
  set(machine i386)
else()
  set(machine i386:x86-64)
endif()
run_dlltool(${OUT} --machine ${machine} --input-def ${OUT}.def --dllname ${DLL})
