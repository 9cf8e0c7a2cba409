// Windows-1252 as NT maps it. Bytes below 0x80 and from 0xA0 up are the Unicode characters of
// the same number; only 0x80 to 0x9F differ. iconv's CP1252 is not used: it refuses the five
// unassigned bytes, which NT maps to themselves and programs do store.
#include "codepage.h"

namespace codepage {

namespace {

// 0x80 to 0x9F.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

}  // namespace

char32_t ToUnicode(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
}

bool FromUnicode(char32_t character, unsigned char &byte) {
  if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
    byte = static_cast<unsigned char>(character);
    return true;
  }
  for (unsigned i = 0; i < 32; ++i) {
    if (kHigh[i] == character) {
      byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

}  // namespace codepage
