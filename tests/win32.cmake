# The tests of Win32 itself (the win32 and win64 presets): the built images' export and
# import tables, read with the target's objdump, and the libraries' and the toolkit's test
# programs from the stand-in's own sources, run under Wine by tools/wine-run, each program
# in a fresh prefix of its own (docs/win32.md).

# Exports: each DLL against its exported header.
foreach(library hostkit svcbase)
  string(TOUPPER ${library} upper)
  add_test(NAME PeTables.${upper}ExportsTheHeadersOrdinals
    COMMAND ${CMAKE_COMMAND} -DMODE=exports -DOBJDUMP=${CMAKE_OBJDUMP}
            -DDLL=$<TARGET_FILE:${library}> -DHEADER=${CMAKE_SOURCE_DIR}/include/${library}.h
            -DLIST=${upper}_ORDINALS -P ${CMAKE_CURRENT_SOURCE_DIR}/PeTables.cmake)
endforeach()

# Imports: the programs import HOSTKIT and SVCBASE by the ordinals the headers give the
# names their build lists, and only by ordinal.
set(headers "${CMAKE_SOURCE_DIR}/include/hostkit.h|HOSTKIT_ORDINALS|${CMAKE_SOURCE_DIR}/include/svcbase.h|SVCBASE_ORDINALS")
foreach(program instmain uninst)
  get_target_property(imports ${program} NT_IMPORTED_ORDINALS)
  list(JOIN imports "|" imports)
  get_target_property(name ${program} OUTPUT_NAME)
  add_test(NAME PeTables.${name}ImportsByOrdinalOnly
    COMMAND ${CMAKE_COMMAND} -DMODE=imports -DOBJDUMP=${CMAKE_OBJDUMP}
            -DIMAGE=$<TARGET_FILE:${program}> -DHEADERS=${headers} -DIMPORTS=${imports}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/PeTables.cmake)
endforeach()
