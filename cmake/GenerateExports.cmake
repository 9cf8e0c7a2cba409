# Turns a module-definition file into the DLL's export directory.
# Input lines of the EXPORTS section: "    Name   @Ordinal" (comments start with ';').
file(STRINGS "${DEF}" lines)
set(in_exports OFF)
set(decls "")
set(rows "")
set(count 0)
foreach(line IN LISTS lines)
  string(REGEX REPLACE ";.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^(LIBRARY|NAME|DESCRIPTION|VERSION)( |$)")
    set(in_exports OFF)
    continue()
  endif()
  if(line STREQUAL "EXPORTS")
    set(in_exports ON)
    continue()
  endif()
  if(NOT in_exports)
    message(FATAL_ERROR "${DEF}: unexpected line outside EXPORTS: ${line}")
  endif()
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)$")
    message(FATAL_ERROR "${DEF}: export line is not 'Name @Ordinal': ${line}")
  endif()
  set(name ${CMAKE_MATCH_1})
  set(ordinal ${CMAKE_MATCH_2})
  string(APPEND decls "extern \"C\" void ${name}(void);\n")
  string(APPEND rows "    {${ordinal}, \"${name}\", reinterpret_cast<FARPROC>(&${name})},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  set(table "static const NtExport *const entries = nullptr;\n")
else()
  set(table "static const NtExport entries[] = {\n${rows}};\n")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${DEF}; edit that file instead.
#include <ntexport.h>

${decls}
// The DLL's entry point, when it has one; hidden so that it never binds to another module's.
extern \"C\" __attribute__((weak, visibility(\"hidden\"))) BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);

namespace {
${table}}

extern \"C\" __attribute__((visibility(\"default\"))) const NtExportDirectory NtcompatExportDirectory = {
    ${count}, entries, DllMain};
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
