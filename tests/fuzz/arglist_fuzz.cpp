// Argument texts of any length and content: OsArgListParse fills only the records it was
// given, keeps every name and value within its field, and reports the count it met.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "fuzz_text.h"
#include "hostkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint16_t capacity = data[0] % 8;
  std::unique_ptr<char[]> text = TextAfterFirstByte(data, size);
  std::unique_ptr<OsArgEntry[]> entries(new OsArgEntry[capacity]);

  uint16_t found = 0xFFFF;
  OsStatus status = OsArgListParse(text.get(), entries.get(), capacity, &found);
  if (status != OS_OK && status != OS_ERR_ARG_TOO_MANY && status != OS_ERR_ARG_TOO_LONG) abort();
  if (status == OS_OK && found > capacity) abort();
  if (status == OS_ERR_ARG_TOO_MANY && found != capacity + 1) abort();
  if (status == OS_ERR_ARG_TOO_LONG && (found == 0 || found > capacity)) abort();
  for (uint16_t i = 0; i < capacity; ++i) {
    const OsArgEntry &entry = entries[i];
    if (memchr(entry.name, '\0', sizeof entry.name) == NULL) abort();
    if (memchr(entry.value, '\0', sizeof entry.value) == NULL) abort();
    if (i < found && status == OS_OK && entry.type != OS_ARG_SWITCH && entry.type != OS_ARG_PLAIN)
      abort();
    // A name never holds a delimiter or an equals sign; a value never a delimiter.
    if (strpbrk(entry.name, "/- \t=") != NULL || strpbrk(entry.value, "/- \t") != NULL) abort();
  }
  return 0;
}
