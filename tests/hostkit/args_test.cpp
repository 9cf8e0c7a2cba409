// Argument lists: cutting a text into switches and plain arguments, and resolving
// abbreviated names.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "hostkit.h"

namespace {

struct Argument {
  uint16_t type;
  std::string name;
  std::string value;
};

constexpr uint16_t S = OS_ARG_SWITCH;
constexpr uint16_t P = OS_ARG_PLAIN;

const std::string k32(32, 'n');
const std::string k33(33, 'n');

TEST(ArgListParseTest, CutsTextIntoRecords) {
  struct Case {
    const char *text;
    std::vector<Argument> arguments;
  } cases[] = {
      {"/size=10 /mode=fast", {{S, "size", "10"}, {S, "mode", "fast"}}},
      {"-q", {{S, "q", ""}}},
      {"copy /y", {{P, "copy", ""}, {S, "y", ""}}},
      {"word/sw", {{P, "word", ""}, {S, "sw", ""}}},      // a switch character ends a word
      {"/offset=-5", {{S, "offset", ""}, {S, "5", ""}}},  // so does a hyphen in a value
      {"--x", {{S, "", ""}, {S, "x", ""}}},
      {"/a=b=c\tplain", {{S, "a", "b=c"}, {P, "plain", ""}}},
      {"=v", {{P, "", "v"}}},
      {" \t  \t", {}},
      {"", {}},
      {nullptr, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    OsArgEntry entries[4];
    memset(entries, 0x5A, sizeof entries);
    uint16_t found = 99;
    ASSERT_EQ(OsArgListParse(c.text, entries, 4, &found), OS_OK);
    ASSERT_EQ(found, c.arguments.size());
    for (size_t i = 0; i < 4; ++i) {
      if (i < c.arguments.size()) {
        EXPECT_EQ(entries[i].type, c.arguments[i].type) << i;
        EXPECT_EQ(entries[i].name, c.arguments[i].name) << i;
        EXPECT_EQ(entries[i].value, c.arguments[i].value) << i;
      } else {
        EXPECT_EQ(entries[i].type, 0) << i;  // unused records are zeroed
        EXPECT_EQ(entries[i].name[0], '\0') << i;
      }
    }
  }
}

TEST(ArgListParseTest, LengthLimitsAreExact) {
  struct Case {
    std::string text;
    OsStatus status;
  } cases[] = {
      {"/" + k32 + "=" + k32, OS_OK},  // 65 characters in all
      {"/" + k33 + "=" + k32.substr(1), OS_ERR_ARG_TOO_LONG},
      {"/" + k32.substr(1) + "=" + k33, OS_ERR_ARG_TOO_LONG},
      {"/" + k32 + "=" + k33, OS_ERR_ARG_TOO_LONG},
      {k33, OS_ERR_ARG_TOO_LONG},
      {std::string(5000, 'x'), OS_ERR_ARG_TOO_LONG},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.size());
    OsArgEntry entries[2];
    uint16_t found = 0;
    EXPECT_EQ(OsArgListParse(c.text.c_str(), entries, 2, &found), c.status);
    EXPECT_EQ(found, 1);
    EXPECT_LE(strnlen(entries[0].name, OS_ARG_NAME_SIZE), 32u);
    EXPECT_LE(strnlen(entries[0].value, OS_ARG_VALUE_SIZE), 32u);
  }
}

TEST(ArgListParseTest, StopsAtTheFailingArgumentAndLeavesTheRestZero) {
  OsArgEntry entries[4];
  uint16_t found = 0;
  std::string text = "a /" + k33 + " c";
  EXPECT_EQ(OsArgListParse(text.c_str(), entries, 4, &found), OS_ERR_ARG_TOO_LONG);
  EXPECT_EQ(found, 2);
  EXPECT_STREQ(entries[0].name, "a");
  EXPECT_EQ(entries[1].type, OS_ARG_SWITCH);
  EXPECT_EQ(entries[2].type, 0);
  EXPECT_EQ(entries[2].name[0], '\0');
}

TEST(ArgListParseTest, MoreArgumentsThanRecordsNeverWritePastTheArray) {
  OsArgEntry entries[3];
  memset(entries, 0x5A, sizeof entries);
  uint16_t found = 0;
  EXPECT_EQ(OsArgListParse("one two three", entries, 2, &found), OS_ERR_ARG_TOO_MANY);
  EXPECT_EQ(found, 3);
  EXPECT_STREQ(entries[0].name, "one");
  EXPECT_STREQ(entries[1].name, "two");
  EXPECT_EQ(entries[2].type, 0x5A5A);  // beyond the capacity given

  EXPECT_EQ(OsArgListParse("x", entries, 0, &found), OS_ERR_ARG_TOO_MANY);
  EXPECT_EQ(found, 1);

  // One argument more than the largest capacity: the count must not wrap back below it.
  std::vector<OsArgEntry> most(UINT16_MAX);
  std::string text;
  for (int i = 0; i <= UINT16_MAX; ++i) text += "a ";
  EXPECT_EQ(OsArgListParse(text.c_str(), most.data(), UINT16_MAX, &found), OS_ERR_ARG_TOO_MANY);
  EXPECT_EQ(found, 0);  // 65536 in 16 bits
  EXPECT_STREQ(most.back().name, "a");
}

TEST(ArgValidateTest, ResolvesAbbreviations) {
  const char *const keywords[] = {"LIST", "LOAD", "LISTALL"};
  struct Case {
    const char *name;
    OsStatus status;
    uint16_t position;  // after the call; 77 when untouched
  } cases[] = {
      {"lo", OS_OK, 1},
      {"LOAD", OS_OK, 1},
      {"listA", OS_OK, 2},
      {"L", OS_ERR_ARG_AMBIGUOUS, 0},     // the first match stays
      {"list", OS_ERR_ARG_AMBIGUOUS, 0},  // an exact keyword gets no preference
      {"", OS_ERR_ARG_AMBIGUOUS, 0},
      {"x", OS_ERR_ARG_UNKNOWN, 77},
      {"loads", OS_ERR_ARG_UNKNOWN, 77},
  };
  for (const auto &c : cases) {
    uint16_t position = 77;
    EXPECT_EQ(OsArgValidate(c.name, keywords, 3, &position), c.status) << c.name;
    EXPECT_EQ(position, c.position) << c.name;
  }
  uint16_t position = 77;
  EXPECT_EQ(OsArgValidate("", keywords, 0, &position), OS_ERR_ARG_UNKNOWN);
  EXPECT_EQ(position, 77);
}

}  // namespace
