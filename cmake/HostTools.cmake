# The host tools of a cross build (tools/CMakeLists.txt), built for the build machine with
# its own compiler into BUILD/host, and known to this build as imported programs.
include(ExternalProject)
set(HOST_TOOLS_DIRECTORY ${CMAKE_BINARY_DIR}/host)
ExternalProject_Add(host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools
  BINARY_DIR ${HOST_TOOLS_DIRECTORY}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${HOST_TOOLS_DIRECTORY}/bin
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${HOST_TOOLS_DIRECTORY}/bin/ntcompress)
add_executable(ntcompress IMPORTED GLOBAL)
set_target_properties(ntcompress PROPERTIES IMPORTED_LOCATION ${HOST_TOOLS_DIRECTORY}/bin/ntcompress)
