# The configuration step and its writers, compiled with doubles for setup's other sources.
# HOSTKIT is linked in; the Win32 registry calls, the message box and the sleep are wrapped
# so that a test makes one key or value fail and sees the step's messages and waits.
nt_test(setupdrv_config_test
  ${CMAKE_CURRENT_LIST_DIR}/config_test.cpp
  ${CMAKE_SOURCE_DIR}/setupdrv/config.cpp
  ${CMAKE_SOURCE_DIR}/setupdrv/configure.cpp
  ${CMAKE_SOURCE_DIR}/setupdrv/scsi.cpp)
target_include_directories(setupdrv_config_test PRIVATE
  ${CMAKE_SOURCE_DIR}/setupdrv
  ${CMAKE_SOURCE_DIR}/platform/toolkit/include)
target_link_libraries(setupdrv_config_test PRIVATE hostkit_objects)
nt_product(setupdrv_config_test)
target_link_options(setupdrv_config_test PRIVATE
  LINKER:--wrap=RegCreateKeyA LINKER:--wrap=RegCreateKeyExA LINKER:--wrap=RegSetValueExA
  LINKER:--wrap=MessageBoxA LINKER:--wrap=OsThreadSleep)
add_dependencies(setupdrv_config_test ntmachine svcbase hostkit)
target_compile_definitions(setupdrv_config_test PRIVATE
  NTMACHINE_PATH="$<TARGET_FILE:ntmachine>"
  GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden")

# A failing writer inside the real program, through a HOSTKIT.DLL that refuses one key.
setupdrv_test(setupdrv_config_fault_test ${CMAKE_CURRENT_LIST_DIR}/config_fault_test.cpp)
add_dependencies(setupdrv_config_fault_test hostkit_fault hostkit)
target_compile_definitions(setupdrv_config_fault_test PRIVATE
  HOSTKIT_FAULT_PATH="$<TARGET_FILE:hostkit_fault>"
  HOSTKIT_DLL_PATH="$<TARGET_FILE:hostkit>")
