# Building blocks for the product's binaries on Win32 itself (MinGW-w64): the same calls as
# cmake/NtModule.cmake, so that the product's CMakeLists read the same on both platforms.
# Each yields a PE image over the system's own DLLs.

# i686's WINAPI names are decorated (FOpenInf@12), the .def files' are plain: the linker
# binds the one to the other, in a DLL's export directory and in a caller's import alike.
# The C++ and GCC run times and winpthreads are linked into every image: a PE image finds its
# DLLs only beside itself or in the system folder, and the media carry none of MinGW's.
add_link_options(LINKER:--enable-stdcall-fixup -static)

# nt_product(TARGET): a deliverable of the product, seeing the exported headers. Its own
# calls of the C run time import MSVCRT20.DLL (platform/crt/win32), whose import library
# comes ahead of MinGW's MSVCRT.DLL.
function(nt_product target)
  target_include_directories(${target} BEFORE PRIVATE ${CMAKE_SOURCE_DIR}/include)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "OBJECT_LIBRARY")
    target_link_libraries(${target} PRIVATE msvcrt20_imports)
  endif()
endfunction()

# nt_dll(TARGET FILE_NAME DEF_FILE SOURCES...): a DLL under its Win32 file name, its export
# directory written by the linker from the module-definition file.
function(nt_dll target file_name def_file)
  add_library(${target} SHARED ${ARGN} ${def_file})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${file_name} NT_DEF_FILE ${def_file})
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:${target}> -DNM=${CMAKE_NM}
              -DOBJDUMP=${CMAKE_OBJDUMP} -DDLLTOOL=${CMAKE_DLLTOOL}
              -DOUT=$<TARGET_LINKER_FILE:${target}>
              -P ${CMAKE_SOURCE_DIR}/cmake/DecorateImportLibrary.cmake
      VERBATIM)
  endif()
endfunction()

define_property(TARGET PROPERTY NT_DEF_FILE
  BRIEF_DOCS "Module-definition file of an nt_dll"
  FULL_DOCS "The .def file from which the linker writes the DLL's export directory.")

# nt_resources(TARGET RC_FILE): the module's resources, compiled by windres from the same
# script ntrc reads; files the script names (bitmaps) are found beside it.
function(nt_resources target rc_file)
  get_filename_component(script ${rc_file} ABSOLUTE)
  get_filename_component(folder ${script} DIRECTORY)
  target_sources(${target} PRIVATE ${script})
  target_include_directories(${target} PRIVATE ${folder})
endfunction()

# nt_imports(TARGET FILE_NAME DEF_FILE NAMES...): the program TARGET imports NAMES from the
# DLL FILE_NAME by the ordinals DEF_FILE gives them, through an import library that dlltool
# makes from those rows alone, each marked NONAME: the image's import table then names the
# DLL and the ordinals only, and a call of the DLL beyond NAMES fails the link, as it does on
# the stand-in. The rows are kept in NT_IMPORTED_ORDINALS for the import-table test.
function(nt_imports target file_name def_file)
  string(MAKE_C_IDENTIFIER "${target}_${file_name}" id)
  string(REPLACE ";" "," names "${ARGN}")
  set(library ${CMAKE_CURRENT_BINARY_DIR}/lib${id}.a)
  add_custom_command(
    OUTPUT ${library}
    COMMAND ${CMAKE_COMMAND} -DDEF=${def_file} -DDLL=${file_name} -DNAMES=${names}
            -DDLLTOOL=${CMAKE_DLLTOOL} -DMACHINE=${CMAKE_SYSTEM_PROCESSOR}
            -DOUT=${library} -P ${CMAKE_SOURCE_DIR}/cmake/GenerateImportLibrary.cmake
    DEPENDS ${def_file} ${CMAKE_SOURCE_DIR}/cmake/GenerateImportLibrary.cmake
            ${CMAKE_SOURCE_DIR}/cmake/DefOrdinals.cmake ${CMAKE_SOURCE_DIR}/cmake/Dlltool.cmake
    COMMENT "Import library of ${target} for ${file_name}, by ordinal"
    VERBATIM)
  add_custom_target(${id}_importlib DEPENDS ${library})
  add_dependencies(${target} ${id}_importlib)
  target_link_libraries(${target} PRIVATE ${library})
  set_property(TARGET ${target} APPEND PROPERTY NT_IMPORTED_ORDINALS "${file_name}:${names}")
endfunction()

define_property(TARGET PROPERTY NT_IMPORTED_ORDINALS
  BRIEF_DOCS "The DLLs a program imports by ordinal, with the names of each"
  FULL_DOCS "One entry per nt_imports call: FILE_NAME:NAME,NAME,...")

# The programs' entry is WinMain, which MinGW's start-up calls as NT's does; they are GUI
# programs, as the product ships them. Named as on the stand-in, where a library provides it.
# With it comes what answers a program without the toolkit's frame when nobody can, as the
# stand-in's unattended front end does (platform/toolkit/src/unattended_win32.cpp).
add_library(ntcompat_winmain INTERFACE)
target_link_options(ntcompat_winmain INTERFACE -mwindows)
target_sources(ntcompat_winmain INTERFACE $<TARGET_OBJECTS:stf_unattended> $<TARGET_OBJECTS:ntscript>)

# nt_name_programs(DIRECTORY): a program named with its extension (SETUP.EXE) keeps exactly
# that name; MinGW would add ".exe". Called once every target of the tree exists.
function(nt_name_programs directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(name ${target} OUTPUT_NAME)
    if(type STREQUAL "EXECUTABLE" AND name MATCHES "\\.EXE$")
      set_target_properties(${target} PROPERTIES SUFFIX "")
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    nt_name_programs(${subdirectory})
  endforeach()
endfunction()
