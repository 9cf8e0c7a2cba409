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
  add_test(NAME PeTables.${program}ImportsByOrdinalOnly
    COMMAND ${CMAKE_COMMAND} -DMODE=imports -DOBJDUMP=${CMAKE_OBJDUMP}
            -DIMAGE=$<TARGET_FILE:${program}> -DHEADERS=${headers} -DIMPORTS=${imports}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/PeTables.cmake)
endforeach()

# ---- Test programs under Wine ---------------------------------------------------------------

find_package(GTest QUIET)
if(NOT GTest_FOUND)
  # GoogleTest for the target, from the sources Debian's googletest package installs.
  set(INSTALL_GTEST OFF)
  set(BUILD_GMOCK OFF)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# Every test program runs under Wine: tools/wine-run gives each run a fresh prefix, copied
# from a template made once under the build tree, and removes it with its server.
set(WINE_PREFIXES ${CMAKE_BINARY_DIR}/wine)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(WINE_ARCH win32)
else()
  set(WINE_ARCH win64)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine-run --prefixes ${WINE_PREFIXES}
                                  --arch ${WINE_ARCH})

# A build-machine path as the Win32 programs see it: through Wine's drive Z:, the root.
function(win32_path out path)
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()

# nt_test(TARGET SOURCES...): one program, one test: all its cases run in one process, in one
# prefix, each on the fresh machine its fixture makes (support/test_machine.h).
function(nt_test target)
  add_executable(${target} ${ARGN})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT 600)
endfunction()

nt_dll(ordtest ORDTEST.DLL ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/ordtest/ORDTEST.def
  fixtures/ordtest/ordtest.cpp)
target_include_directories(ordtest PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/ordtest)
set_target_properties(ordtest PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fixtures/ordtest)

# HOSTKIT
nt_test(hostkit_test hostkit/status_test.cpp)
nt_test(hostkit_registry_test hostkit/registry_test.cpp)
target_link_options(hostkit_registry_test PRIVATE
  LINKER:--wrap=malloc LINKER:--wrap=calloc LINKER:--wrap=realloc)
add_executable(hkfilechild hostkit/file_child.cpp)
set_target_properties(hkfilechild PROPERTIES OUTPUT_NAME HKFILECHILD.EXE)
nt_test(hostkit_files_test hostkit/file_test.cpp hostkit/fileinfo_test.cpp hostkit/find_test.cpp
  hostkit/dir_test.cpp)
add_dependencies(hostkit_files_test hkfilechild)
foreach(family args_config time process)
  nt_test(hostkit_${family}_test)
endforeach()
target_sources(hostkit_args_config_test PRIVATE hostkit/args_test.cpp hostkit/config_test.cpp)
target_sources(hostkit_time_test PRIVATE hostkit/time_test.cpp)
target_sources(hostkit_process_test PRIVATE hostkit/process_test.cpp)
add_executable(hostkit_process_child hostkit/process_child.cpp)
add_dependencies(hostkit_process_test hostkit_process_child)
win32_path(child $<TARGET_FILE:hostkit_process_child>)
target_compile_definitions(hostkit_process_test PRIVATE PROCESS_CHILD_PATH="${child}")
# The test programs see the exported headers; they take the system's run time, as the
# library's objects in them do there (MSVCRT20.DLL is the product images').
foreach(target hostkit_test hostkit_registry_test hostkit_files_test hostkit_args_config_test
               hostkit_time_test hostkit_process_test hkfilechild hostkit_process_child)
  target_link_libraries(${target} PRIVATE hostkit_objects)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/include)
endforeach()

# The export directories, read through the loader, against the headers and the .def files.
nt_test(exports_test exports_test.cpp)
target_include_directories(exports_test PRIVATE ${CMAKE_SOURCE_DIR}/include
                                                ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/ordtest)
win32_path(hostkit_def ${CMAKE_SOURCE_DIR}/hostkit/HOSTKIT.def)
win32_path(svcbase_def ${CMAKE_SOURCE_DIR}/svcbase/SVCBASE.def)
win32_path(ordtest_def ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/ordtest/ORDTEST.def)
target_compile_definitions(exports_test PRIVATE HOSTKIT_DEF="${hostkit_def}"
  SVCBASE_DEF="${svcbase_def}" ORDTEST_DEF="${ordtest_def}")
add_dependencies(exports_test hostkit svcbase ordtest)
# ORDTEST.DLL is loaded by name, from beside the program.
add_custom_command(TARGET exports_test POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ordtest> $<TARGET_FILE_DIR:exports_test>)

# SVCBASE
nt_dll(hostkit_without_82 HOSTKIT.DLL ${CMAKE_CURRENT_SOURCE_DIR}/svcbase/HOSTKIT_WITHOUT_82.def
  $<TARGET_OBJECTS:hostkit_objects>)
nt_product(hostkit_without_82)  # a HOSTKIT.DLL, with the real one's imports
set_target_properties(hostkit_without_82 PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fixtures/hostkit_without_82)
add_executable(svcbase_load_child svcbase/load_child.cpp)
nt_test(svcbase_test svcbase/records_test.cpp svcbase/hardware_test.cpp svcbase/load_test.cpp)
target_include_directories(svcbase_test PRIVATE ${CMAKE_SOURCE_DIR}/include)
add_dependencies(svcbase_test svcbase hostkit hostkit_without_82 ordtest svcbase_load_child)
win32_path(svcbase_dll $<TARGET_FILE:svcbase>)
win32_path(hostkit_dll $<TARGET_FILE:hostkit>)
win32_path(hostkit_without_82_dll $<TARGET_FILE:hostkit_without_82>)
win32_path(ordtest_dll $<TARGET_FILE:ordtest>)
win32_path(load_child $<TARGET_FILE:svcbase_load_child>)
win32_path(msvcrt20_dll $<TARGET_FILE:msvcrt20>)
target_compile_definitions(svcbase_test PRIVATE SVCBASE_DLL_PATH="${svcbase_dll}"
  MSVCRT20_DLL_PATH="${msvcrt20_dll}"
  HOSTKIT_DLL_PATH="${hostkit_dll}" HOSTKIT_WITHOUT_82_PATH="${hostkit_without_82_dll}"
  ORDTEST_DLL_PATH="${ordtest_dll}" LOAD_CHILD_PATH="${load_child}")

# Setup Toolkit
nt_test(toolkit_inf_test toolkit/inf_test.cpp $<TARGET_OBJECTS:stf_inf>)
target_include_directories(toolkit_inf_test PRIVATE ${CMAKE_SOURCE_DIR}/platform/toolkit/src)
# The copy, groups, detection and symbols through a small setup program on the system's
# own windows, which the prefix's null display driver keeps off any screen.
add_executable(stfdriver toolkit/driver.cpp)
target_link_libraries(stfdriver PRIVATE setupstf)
set_target_properties(stfdriver PROPERTIES OUTPUT_NAME STFDRIVER.EXE)
nt_test(toolkit_test toolkit/toolkit_test.cpp ${CMAKE_SOURCE_DIR}/platform/toolkit/src/frameargs.cpp)
target_include_directories(toolkit_test PRIVATE ${CMAKE_SOURCE_DIR}/platform/toolkit/src)
target_link_libraries(toolkit_test PRIVATE setupstf)
add_dependencies(toolkit_test stfdriver)
win32_path(stfdriver $<TARGET_FILE:stfdriver>)
target_compile_definitions(toolkit_test PRIVATE STFDRIVER_PATH="${stfdriver}")

# The programs start on Win32: every import resolves (the toolkit's, HOSTKIT's and SVCBASE's
# by ordinal, the run time's through MSVCRT20.DLL's forwards) and the frame answers /?.
foreach(program instmain uninst)
  # Made before this file set the emulator.
  set_target_properties(${program} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}")
  add_test(NAME Programs.${program}StartsAndAnswersTheUsage COMMAND ${program} /?)
  set_tests_properties(Programs.${program}StartsAndAnswersTheUsage PROPERTIES
    PASS_REGULAR_EXPRESSION "frame arguments: \\[/script FILE" TIMEOUT 120)
endforeach()

# SETUP.EXE has no frame: run with a script and nothing to expand beside it, its message box
# is written to the standard error and answered OK, as the stand-in's unattended front end
# answers it, and setup ends with its status and outcome line instead of waiting for a person.
set(lone_setup ${CMAKE_BINARY_DIR}/fixtures/lone-setup)
add_custom_command(OUTPUT ${lone_setup}/SETUP.EXE
  COMMAND ${CMAKE_COMMAND} -E make_directory ${lone_setup}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:setup> ${lone_setup}/SETUP.EXE
  DEPENDS setup)
add_custom_target(lone_setup ALL DEPENDS ${lone_setup}/SETUP.EXE)
add_test(NAME Programs.setupAnswersItsMessageBoxUnattended
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${lone_setup}/SETUP.EXE /script C:\\ANSWERS.TXT)
set_tests_properties(Programs.setupAnswersItsMessageBoxUnattended PROPERTIES TIMEOUT 120
  PASS_REGULAR_EXPRESSION "message \"Error decompressing SETUP program components!\" caption \"Error!\" icon none buttons OK owner none\r?\nanswer OK\r?\n.*setup: ended without installing")

# The front end on the real windows: the demonstration program of every kind of control,
# driven by the script front end as on the stand-in.
add_executable(uidemo ui/demo/uidemo.cpp)
target_link_libraries(uidemo PRIVATE setupstf)
nt_resources(uidemo ${CMAKE_CURRENT_SOURCE_DIR}/ui/demo/uidemo.rc)
set_target_properties(uidemo PROPERTIES OUTPUT_NAME UIDEMO.EXE)
nt_test(uidemo_test ui/demo_test.cpp)
add_dependencies(uidemo_test uidemo)
win32_path(uidemo $<TARGET_FILE:uidemo>)
target_compile_definitions(uidemo_test PRIVATE UIDEMO_PATH="${uidemo}")
target_include_directories(uidemo_test PRIVATE ${CMAKE_SOURCE_DIR}/platform/script/include)

# ---- The Ansible role on a Wine prefix ------------------------------------------------------

# deploy/ansible's role on one host that is a Wine prefix, made fresh in the test's own folder
# under the build: installed from the media through the real dialogs under a virtual display,
# a second run that starts no setup, and the removal. On i686, the product's own platform.
if(WINE_ARCH STREQUAL win32)
  find_program(FLEET_PYTHON3 python3 REQUIRED)
  add_test(NAME fleet_wine_test
    COMMAND ${FLEET_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/fleet/fleet_wine_test.py ${CMAKE_BINARY_DIR} ${WINE_ARCH})
  set_tests_properties(fleet_wine_test PROPERTIES TIMEOUT 600)
endif()

# ---- Setup end to end under Wine ------------------------------------------------------------

# SETUP.EXE from the media through the real dialogs, each case on a fresh prefix of its own
# under a virtual display (tools/wine-run --display, inside xvfb-run): an installation checked
# against the stand-in's golden files, the maintenance menu, a removal back to the prefix as it
# was, and the refusals. The server runs while SEMHOLD.EXE holds its semaphore. Building it
# builds the media the cases install from.
add_executable(semhold wine/semhold.cpp)
set_target_properties(semhold PROPERTIES OUTPUT_NAME SEMHOLD.EXE)
add_dependencies(semhold media)
find_program(XVFB_RUN xvfb-run REQUIRED)
find_program(PYTHON3 python3 REQUIRED)
foreach(case install maintenance removal refusals no-privilege)
  # Xvfb would make /tmp/.X11-unix for its socket and leave it; -nolisten unix keeps to the
  # abstract socket, which Xlib tries first.
  add_test(NAME WineSetup.${case}
    COMMAND ${XVFB_RUN} -a -s "-screen 0 800x600x24 -nolisten unix"
            ${CMAKE_SOURCE_DIR}/tools/wine-run --prefixes ${WINE_PREFIXES} --arch ${WINE_ARCH}
            --display --command ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/wine/setup_e2e.py ${case}
            --media ${CMAKE_BINARY_DIR}/media --golden ${CMAKE_CURRENT_SOURCE_DIR}/setupdrv/golden
            --semhold $<TARGET_FILE:semhold>)
  set_tests_properties(WineSetup.${case} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
