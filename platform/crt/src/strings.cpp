// Strings and their conversion, as the Win32 run time has them.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <windef.h>

namespace {

int FoldToLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value of a digit in bases up to 36, or 36 for any other byte.
unsigned DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
  return 36;
}

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT int _strnicmp(const char *string1, const char *string2,
                                            size_t count) {
  for (size_t i = 0; i < count; ++i) {
    int a = FoldToLower(static_cast<unsigned char>(string1[i]));
    int b = FoldToLower(static_cast<unsigned char>(string2[i]));
    if (a != b) return a - b;
    if (a == 0) break;
  }
  return 0;
}

extern "C" NTCOMPAT_DLLEXPORT int _stricmp(const char *string1, const char *string2) {
  return _strnicmp(string1, string2, SIZE_MAX);
}

// The run time's unsigned long is 32 bits: conversion stops at the first byte that is not a
// digit of the base, a value past 32 bits gives 4294967295 with ERANGE, and a minus sign
// negates in 32-bit arithmetic. Without any digit the result is 0 and the end is the start.
extern "C" NTCOMPAT_DLLEXPORT unsigned long __wrap_strtoul(const char *text, char **end, int base) {
  const char *p = text;
  if (base < 0 || base == 1 || base > 36) {
    if (end) *end = const_cast<char *>(text);
    errno = EINVAL;
    return 0;
  }
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = *p == '0' ? 8 : 10;
  }
  uint64_t value = 0;
  bool digits = false, overflow = false;
  for (unsigned digit; (digit = DigitValue(*p)) < static_cast<unsigned>(base); ++p) {
    digits = true;
    value = value * static_cast<unsigned>(base) + digit;
    if (value > UINT32_MAX) {
      overflow = true;
      value = UINT32_MAX;  // keeps the product from growing while the digits run on
    }
  }
  if (!digits) {
    if (end) *end = const_cast<char *>(text);
    return 0;
  }
  if (end) *end = const_cast<char *>(p);
  if (overflow) {
    errno = ERANGE;
    return UINT32_MAX;
  }
  auto result = static_cast<uint32_t>(value);
  return negative ? static_cast<uint32_t>(0u - result) : result;
}

extern "C" NTCOMPAT_DLLEXPORT char *_strdup(const char *source) {
  if (source == nullptr) return nullptr;
  size_t size = strlen(source) + 1;
  auto *copy = static_cast<char *>(malloc(size));
  if (copy == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  return static_cast<char *>(memcpy(copy, source, size));
}
