// Value texts of any length and content for one of the configuration parsers (chosen by
// CFG_PARSER at build time): each keeps within the destination it was given, reports a
// next position inside the text, and returns only its own statuses.
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "fuzz_text.h"
#include "hostkit.h"

namespace {

enum Parser { kBoolean, kString, kUint2, kUint4, kWord };
constexpr Parser kParser = CFG_PARSER;

bool IsWhiteSpace(char c) { return c != '\0' && isspace(static_cast<unsigned char>(c)); }

}  // namespace

// Input: one byte of maximum length for words and strings, then the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint16_t maximum = data[0] % 48;
  std::unique_ptr<char[]> text = TextAfterFirstByte(data, size);
  const char *begin = text.get();
  const char *end = begin + strlen(begin);
  std::unique_ptr<char[]> destination(new char[maximum + 1]);

  const char *next = NULL;
  OsStatus status = 0;
  switch (kParser) {
    case kBoolean: {
      uint8_t flag = 7;
      status = OsCfgParseBoolean(begin, &flag, &next);
      if (status == OS_OK ? flag > 1 : flag != 7) abort();
      if (status != OS_OK && status != OS_ERR_CFG_FORM && status != OS_ERR_CFG_TOO_LONG &&
          status != OS_ERR_CFG_MISSING) {
        abort();
      }
      break;
    }
    case kString:
      status = OsCfgParseString(begin, destination.get(), maximum, &next);
      if (status != OS_OK && status != OS_ERR_CFG_FORM && status != OS_ERR_CFG_TOO_LONG &&
          status != OS_ERR_CFG_MISSING) {
        abort();
      }
      if (status == OS_OK && (strlen(destination.get()) == 0 || strchr(destination.get(), '"')))
        abort();
      break;
    case kWord:
      status = OsCfgParseWord(begin, destination.get(), maximum, &next);
      if (status != OS_OK && status != OS_ERR_CFG_TOO_LONG && status != OS_ERR_CFG_MISSING) abort();
      if (status == OS_OK && strpbrk(destination.get(), ", \t\n\v\f\r") != NULL) abort();
      break;
    case kUint2: {
      uint16_t number = 7;
      status = OsCfgParseUint2(begin, &number, &next);
      if (status != OS_OK && status != OS_ERR_CFG_MISSING) abort();
      if (status != OS_OK && (number != 7 || next != NULL)) abort();
      break;
    }
    case kUint4: {
      uint32_t number = 7;
      status = OsCfgParseUint4(begin, &number, &next);
      if (status != OS_OK && status != OS_ERR_CFG_MISSING) abort();
      if (status != OS_OK && (number != 7 || next != NULL)) abort();
      break;
    }
  }
  if (next != NULL && (next < begin || next > end)) abort();
  // After a success the next value starts at something that is not white space.
  if (status == OS_OK && next != NULL && IsWhiteSpace(*next)) abort();
  return 0;
}
