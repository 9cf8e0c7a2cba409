// Configuration files: keyword files read line by line through the run time's text-mode
// streams, and the parsers that take typed values out of the text after a key.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hostkit.h"
#include "status.h"

struct OsCfgFile {
  uint32_t lineNumber;  // lines (pieces of at most 127 characters) read so far
  FILE *stream;         // text mode: a CR LF pair arrives as one LF
};

namespace {

// The default locale's white space. Bytes above 127 are never white space, so a file in
// any 8-bit code page reads the same; the cast keeps them from being negative for isspace.
bool IsWhiteSpace(char c) { return c != '\0' && isspace(static_cast<unsigned char>(c)) != 0; }

const char *SkipWhiteSpace(const char *p) {
  while (IsWhiteSpace(*p)) ++p;
  return p;
}

void SetNext(const char **next, const char *position) {
  if (next != NULL) *next = position;
}

// One read of at most 127 characters. fgets stops at a line feed, so a NUL byte read
// before it ends the text the caller sees and the rest of that piece is dropped.
bool ReadPiece(FILE *stream, char *line) { return fgets(line, OS_CFG_LINE_SIZE, stream) != NULL; }

OsStatus ReadLine(OsCfgFile *file, char *line) {
  if (!ReadPiece(file->stream, line)) return OS_ERR_CFG_EOF;
  ++file->lineNumber;
  size_t length = strlen(line);
  if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
  return OS_OK;
}

bool IsBlankOrComment(const char *line) {
  const char *first = SkipWhiteSpace(line);
  return *first == '\0' || *first == ';';
}

OsStatus ReadKeyLine(OsCfgFile *file, char *line) {
  for (;;) {
    OsStatus status = ReadLine(file, line);
    if (status != OS_OK) return status;
    if (!IsBlankOrComment(line)) return OS_OK;
  }
}

OsStatus MatchKey(const char *line, const char *key, const char **value) {
  size_t length = strlen(key);
  if (_strnicmp(line, key, length) != 0 || line[length] != ':') return OS_ERR_CFG_OTHER_KEY;
  *value = SkipWhiteSpace(line + length + 1);
  return OS_OK;
}

OsStatus SearchKey(OsCfgFile *file, const char *key, char *line, const char **value) {
  for (;;) {
    OsStatus status = ReadKeyLine(file, line);
    if (status != OS_OK) return status;
    if (MatchKey(line, key, value) == OS_OK) return OS_OK;
  }
}

// A value is a word, a quoted string or a number; a word also ends at a comma.
bool EndsWord(char c) { return c == '\0' || c == ',' || IsWhiteSpace(c); }

OsStatus ParseNumber(const char *text, uint32_t *number, const char **next) {
  const char *start = SkipWhiteSpace(text);
  if (*start == '\0') return OS_ERR_CFG_MISSING;
  char *end = NULL;
  *number = static_cast<uint32_t>(strtoul(start, &end, 0));
  SetNext(next, SkipWhiteSpace(end));
  return OS_OK;
}

}  // namespace

extern "C" HOSTKIT_API OsStatus OsCfgOpen(const char *path, OsCfgFile **file) {
  OsCfgFile *opened = static_cast<OsCfgFile *>(calloc(1, sizeof(OsCfgFile)));
  if (opened == NULL) return OS_ERR_NO_MEMORY;
  opened->stream = fopen(path, "r");
  if (opened->stream == NULL) {
    free(opened);
    return OS_ERR_FILE_NOT_FOUND;
  }
  *file = opened;
  return OS_OK;
}

extern "C" HOSTKIT_API OsStatus OsCfgClose(OsCfgFile *file) {
  fclose(file->stream);
  free(file);
  return OS_OK;
}

extern "C" HOSTKIT_API OsStatus OsCfgGets(OsCfgFile *file, char *line) {
  return ReadLine(file, line);
}

extern "C" HOSTKIT_API OsStatus OsCfgKeyRead(OsCfgFile *file, const char *key, char *line,
                                             const char **value) {
  OsStatus status = ReadKeyLine(file, line);
  if (status != OS_OK) return status;
  return MatchKey(line, key, value);
}

extern "C" HOSTKIT_API OsStatus OsCfgKeySearch(OsCfgFile *file, const char *key, char *line,
                                               const char **value) {
  return SearchKey(file, key, line, value);
}

extern "C" HOSTKIT_API OsStatus OsCfgKeyCount(const char *path, const char *key,
                                              uint16_t *count) {
  *count = 0;
  OsCfgFile file = {0, fopen(path, "r")};
  if (file.stream == NULL) return OS_ERR_FILE_NOT_FOUND;
  char line[OS_CFG_LINE_SIZE];
  const char *value = NULL;
  while (SearchKey(&file, key, line, &value) == OS_OK) ++*count;  // wraps after 65535
  fclose(file.stream);
  return OS_OK;
}

extern "C" HOSTKIT_API uint32_t OsCfgLineNumberGet(const OsCfgFile *file) {
  return file->lineNumber;
}

extern "C" HOSTKIT_API OsStatus OsCfgLineNumberSet(OsCfgFile *file, uint32_t lines) {
  // rewind reports nothing but errno.
  errno = 0;
  rewind(file->stream);
  if (errno != 0) return OsStatusFromErrno(errno);
  file->lineNumber = 0;
  char line[OS_CFG_LINE_SIZE];
  while (file->lineNumber < lines) {
    if (!ReadPiece(file->stream, line)) return OS_ERR_CFG_EOF;
    ++file->lineNumber;
  }
  return OS_OK;
}

extern "C" HOSTKIT_API OsStatus OsCfgParseWord(const char *text, char *destination,
                                               uint16_t maximum, const char **next) {
  const char *p = SkipWhiteSpace(text);
  size_t copied = 0;
  for (; !EndsWord(*p); ++p, ++copied) {
    if (copied == maximum) {
      SetNext(next, p);
      return OS_ERR_CFG_TOO_LONG;
    }
    destination[copied] = *p;
  }
  if (copied == 0) {
    SetNext(next, p);
    return OS_ERR_CFG_MISSING;
  }
  destination[copied] = '\0';
  SetNext(next, SkipWhiteSpace(p));
  return OS_OK;
}

extern "C" HOSTKIT_API OsStatus OsCfgParseBoolean(const char *text, uint8_t *flag,
                                                  const char **next) {
  char word[32 + 1];
  const char *stopped = NULL;
  OsStatus status = OsCfgParseWord(text, word, sizeof word - 1, &stopped);
  SetNext(next, stopped);
  if (status != OS_OK) return status;
  // Comparing the terminating NULs too makes these whole-word matches.
  if (_strnicmp(word, "YES", sizeof "YES") == 0) {
    *flag = 1;
  } else if (_strnicmp(word, "NO", sizeof "NO") == 0) {
    *flag = 0;
  } else {
    return OS_ERR_CFG_FORM;
  }
  return OS_OK;
}

extern "C" HOSTKIT_API OsStatus OsCfgParseString(const char *text, char *destination,
                                                 uint16_t maximum, const char **next) {
  const char *p = SkipWhiteSpace(text);
  if (*p != '"') {
    SetNext(next, p);
    return OS_ERR_CFG_FORM;
  }
  ++p;
  size_t copied = 0;
  for (; *p != '"' && *p != '\0'; ++p, ++copied) {
    if (copied == maximum) {
      SetNext(next, p);
      return OS_ERR_CFG_TOO_LONG;
    }
    destination[copied] = *p;
  }
  SetNext(next, p);
  if (copied == 0) return OS_ERR_CFG_MISSING;
  if (*p == '\0') return OS_ERR_CFG_FORM;
  destination[copied] = '\0';
  SetNext(next, SkipWhiteSpace(p + 1));
  return OS_OK;
}

extern "C" HOSTKIT_API OsStatus OsCfgParseUint2(const char *text, uint16_t *number,
                                                const char **next) {
  uint32_t wide = 0;
  OsStatus status = ParseNumber(text, &wide, next);
  if (status == OS_OK) *number = static_cast<uint16_t>(wide);
  return status;
}

extern "C" HOSTKIT_API OsStatus OsCfgParseUint4(const char *text, uint32_t *number,
                                                const char **next) {
  return ParseNumber(text, number, next);
}
