# Turns a DLL's module-definition file and the names a program imports from it into the
# program's import record for that DLL (NtImportModule, <ntimport.h>): for each name a slot
# and a thunk under the export's own name that jumps through the slot, as a Win32 import
# library provides them. The loader fills the slots by ordinal when the program starts.
# Inputs: DEF, DLL (file name), NAMES (comma-separated), ID (a C identifier), OUT.
include(${CMAKE_CURRENT_LIST_DIR}/DefOrdinals.cmake)
string(REPLACE "," ";" NAMES "${NAMES}")
read_def_ordinals(${DEF})

set(slots "")
set(thunks "")
set(rows "")
set(count 0)
foreach(name IN LISTS NAMES)
  if(NOT DEFINED ordinal_of_${name})
    message(FATAL_ERROR "${DEF} exports no ${name}")
  endif()
  set(ordinal ${ordinal_of_${name}})
  string(APPEND slots "__attribute__((visibility(\"hidden\"))) FARPROC __imp_${name} = nullptr;\n")
  string(APPEND thunks "    \".globl ${name}\\n.hidden ${name}\\n.type ${name}, @function\\n${name}:\\n\"\n")
  if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
    string(APPEND thunks "    \"  adrp x16, __imp_${name}\\n  ldr x16, [x16, :lo12:__imp_${name}]\\n  br x16\\n\"\n")
  else()
    string(APPEND thunks "    \"  jmp *__imp_${name}(%rip)\\n\"\n")
  endif()
  string(APPEND thunks "    \".size ${name}, .-${name}\\n\"\n")
  string(APPEND rows "    {${ordinal}, \"${name}\", &__imp_${name}},\n")
  math(EXPR count "${count} + 1")
endforeach()

file(WRITE "${OUT}.tmp" "// Generated from ${DEF} for the imports of ${DLL}; edit the build's list instead.
#include <ntimport.h>

extern \"C\" {
${slots}}

__asm__(\".text\\n\"
${thunks}    \".previous\\n\");

namespace {

const NtImport entries[] = {
${rows}};

const NtImportModule ${ID}_imports = {\"${DLL}\", ${count}, entries};

__attribute__((used, retain, section(NTCOMPAT_IMPORT_SECTION)))
const NtImportModule *const ${ID}_record = &${ID}_imports;

}  // namespace
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
