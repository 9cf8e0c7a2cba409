# Building blocks for the product's binaries on the Win32 stand-in.

# nt_product(TARGET): a deliverable of the product. It sees the exported headers, our
# <windows.h> and the run time's own headers, and links the stand-in and MSVCRT20.DLL.
# Run-time calls whose Win32 behaviour differs from the host's reach MSVCRT20.DLL by
# link-time renaming (--wrap) of this binary's own references only, so the host's C
# library stays untouched for the stand-ins and the libraries under them.
function(nt_product target)
  target_include_directories(${target} BEFORE PRIVATE
    ${CMAKE_SOURCE_DIR}/platform/crt/include
    ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${target} PRIVATE ntcompat msvcrt20)
  get_property(wrapped GLOBAL PROPERTY NT_CRT_WRAPPED_SYMBOLS)
  foreach(sym IN LISTS wrapped)
    target_link_options(${target} PRIVATE "LINKER:--wrap=${sym}")
  endforeach()
  # DLLs beside the binary come first, as on Win32, so that a copy in the expanded setup
  # folder is the one used; the stand-in itself is the platform and stays where it was built.
  set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN")
endfunction()

# nt_dll(TARGET FILE_NAME DEF_FILE SOURCES...): a DLL under its Win32 file name whose
# export directory (ordinal, name, entry) is generated from its module-definition file,
# as a Win32 linker builds it from the same file.
function(nt_dll target file_name def_file)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.cpp)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DDEF=${def_file} -DOUT=${generated}
            -P ${CMAKE_SOURCE_DIR}/cmake/GenerateExports.cmake
    DEPENDS ${def_file} ${CMAKE_SOURCE_DIR}/cmake/GenerateExports.cmake
    COMMENT "Export directory of ${file_name} from ${def_file}")
  add_library(${target} SHARED ${ARGN} ${generated})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/ntcompat/include)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${file_name} NO_SONAME OFF
    NT_DEF_FILE ${def_file})
  target_link_options(${target} PRIVATE ${NT_NO_UNDEFINED})
  # Each DLL's references bind to its own definitions first, as in a Win32 image: every one
  # carries its own NtcompatExportDirectory (and, under the address sanitizer, its marker),
  # and a DLL loaded into a process that holds another, linked or loaded, must never have
  # its directory or its own exports taken for the other's.
  target_link_options(${target} PRIVATE "LINKER:-Bsymbolic")
endfunction()

define_property(TARGET PROPERTY NT_DEF_FILE
  BRIEF_DOCS "Module-definition file of an nt_dll"
  FULL_DOCS "The .def file from which the DLL's export directory is generated.")

# nt_resources(TARGET RC_FILE): the module's resource directory (NtcompatResourceDirectory)
# compiled by ntrc from its resource script. ntrc's depfile names every header, bitmap and
# icon the script read, so an edit to any of them rebuilds the tables. A program's own
# directory must be visible to GetModuleHandle(NULL)'s lookups, hence the dynamic export.
function(nt_resources target rc_file)
  get_filename_component(script ${rc_file} ABSOLUTE)
  get_filename_component(stem ${rc_file} NAME_WE)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_rc.cpp)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ntrc ${script} ${generated} --depfile ${generated}.d
    DEPENDS ${script} ntrc
    DEPFILE ${generated}.d
    COMMENT "Resources of ${target} from ${rc_file}")
  target_sources(${target} PRIVATE ${generated})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/ntcompat/include)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=NtcompatResourceDirectory")
  endif()
endfunction()

# nt_imports(TARGET FILE_NAME DEF_FILE NAMES...): the program TARGET imports NAMES from the
# DLL FILE_NAME by the ordinals DEF_FILE gives them. The stand-in's loader loads the DLL
# (running its entry point) and binds the ordinals before the program's own code runs, and
# ends the program as NT's loader does when one is missing. The program does not link the
# DLL: its calls go through the generated thunks.
function(nt_imports target file_name def_file)
  string(MAKE_C_IDENTIFIER "${file_name}" id)
  string(REPLACE ";" "," names "${ARGN}")
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_${id}_imports.cpp)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DDEF=${def_file} -DDLL=${file_name} -DNAMES=${names} -DID=${id}
            -DOUT=${generated} -P ${CMAKE_SOURCE_DIR}/cmake/GenerateImports.cmake
    DEPENDS ${def_file} ${CMAKE_SOURCE_DIR}/cmake/GenerateImports.cmake
            ${CMAKE_SOURCE_DIR}/cmake/DefOrdinals.cmake
    COMMENT "Imports of ${target} from ${file_name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${generated})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/ntcompat/include)
  get_target_property(bound ${target} NT_IMPORTS_BOUND)
  if(NOT bound)
    target_link_libraries(${target} PRIVATE ntcompat_imports)
    set_target_properties(${target} PROPERTIES NT_IMPORTS_BOUND ON)
  endif()
endfunction()

define_property(TARGET PROPERTY NT_IMPORTS_BOUND
  BRIEF_DOCS "Whether the program links the stand-in's import binder"
  FULL_DOCS "Set by nt_imports once the binder's object is linked into the program.")
