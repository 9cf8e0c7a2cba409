// The machine's ANSI code page, Windows-1252 (Western European, the ANSI code page of an
// English NT): the one byte a character takes in the machine's strings, and back. The
// registry keeps those bytes; a Unicode file (a version 5 .reg file) meets them here.
#pragma once

namespace codepage {

// The character of a byte. Every byte has one: the five bytes the code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for U+0081 and so on, as NT's own table
// has them, so that whatever a program stored comes out and back again.
char32_t ToUnicode(unsigned char byte);

// The byte of a character; false for a character the code page lacks (NT would put a
// lookalike or "?" in its place; the machine refuses instead).
bool FromUnicode(char32_t character, unsigned char &byte);

}  // namespace codepage
