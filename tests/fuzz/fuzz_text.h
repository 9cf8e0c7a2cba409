// Fuzz inputs whose first byte is a parameter and whose rest is a text.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>

// The input after its first byte (size must be at least 1), NUL-terminated in a buffer of
// exactly its size, so that a read or write past either end is caught.
inline std::unique_ptr<char[]> TextAfterFirstByte(const uint8_t *data, size_t size) {
  std::unique_ptr<char[]> text(new char[size]);
  memcpy(text.get(), data + 1, size - 1);
  text[size - 1] = '\0';
  return text;
}
