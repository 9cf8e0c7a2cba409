// Time and calendar, under several time zones: the conversions read records with no zone,
// the current time is the zone's standard time, and daylight saving is never applied.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdint.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "hostkit.h"

namespace {

// The proleptic Gregorian calendar, independent of the run time: days since 1970-01-01.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int64_t SecondsOf(const OsDateTime &d) {
  return DaysFromCivil(d.year, d.month, d.day) * 86400 + d.hour * 3600 + d.minute * 60 + d.second;
}

OsDateTime Record(uint16_t year, uint8_t month, uint8_t day, uint8_t hour = 0, uint8_t minute = 0,
                  uint8_t second = 0) {
  OsDateTime d = {};
  d.year = year;
  d.month = month;
  d.day = day;
  d.hour = hour;
  d.minute = minute;
  d.second = second;
  d.milliseconds = 999;  // never read
  d.dayOfWeek = 6;       // never read
  return d;
}

int32_t ToLong(OsDateTime d) { return OsTimeConvertToLong(&d); }

struct Zone {
  const char *tz;
  long westOfUtc;  // standard time's offset
};

void PrintTo(const Zone &zone, std::ostream *out) { *out << zone.tz; }

// Five hours west; one hour east; daylight saving zones of both hemispheres, so that one of
// them is in its summer whenever this runs; and UTC itself.
#ifdef _WIN32
// The Win32 run time reads TZ in its own form: a name of three letters, the offset, and a
// daylight name that switches by the United States' rules, so the zone east of UTC keeps
// those rules too.
const Zone kZones[] = {
    {"UTC0", 0},
    {"EST5", 5 * 3600},
    {"CET-1", -3600},
    {"EST5EDT", 5 * 3600},
    {"AES-10AED", -10 * 3600},
};
#else
const Zone kZones[] = {
    {"UTC0", 0},
    {"EST5", 5 * 3600},
    {"CET-1", -3600},
    {"EST5EDT,M3.2.0,M11.1.0", 5 * 3600},
    {"AEST-10AEDT,M10.1.0,M4.1.0/3", -10 * 3600},
};
#endif

class TimeZoneTest : public ::testing::TestWithParam<Zone> {
 protected:
  void SetUp() override {
    // The run time reads TZ from its own copy of the environment, which only _putenv
    // changes; SetEnvironmentVariableA does not reach it on Win32.
    ASSERT_EQ(_putenv(("TZ=" + std::string(GetParam().tz)).c_str()), 0);
    _tzset();
  }
  void TearDown() override {
    _putenv("TZ=");
    _tzset();
  }
};

TEST_P(TimeZoneTest, CurrentTimeIsStandardLocalTime) {
  time_t before = time(nullptr);
  int32_t now = OsTimeGet();
  time_t after = time(nullptr);
  EXPECT_GE(now, before - GetParam().westOfUtc);
  EXPECT_LE(now, after - GetParam().westOfUtc);
}

TEST_P(TimeZoneTest, ConversionsApplyNoZone) {
  EXPECT_EQ(ToLong(Record(1970, 1, 2)), 86400);
  EXPECT_EQ(ToLong(Record(1970, 1, 1)), 0);
  // Summer and winter dates alike: daylight saving is never applied.
  EXPECT_EQ(ToLong(Record(1995, 7, 1, 12)), 804600000);
  EXPECT_EQ(ToLong(Record(1995, 1, 1, 12)), 788961600);
  // Fields out of range carry over.
  EXPECT_EQ(ToLong(Record(1995, 4, 31)), ToLong(Record(1995, 5, 1)));
  EXPECT_EQ(ToLong(Record(1995, 4, 30, 24)), ToLong(Record(1995, 5, 1)));
  // Moments the seconds form cannot hold.
  EXPECT_EQ(ToLong(Record(1969, 12, 31, 23, 59, 59)), -1);
  EXPECT_EQ(ToLong(Record(2038, 1, 19, 3, 14, 8)), -1);
  EXPECT_EQ(ToLong(Record(2100, 1, 1)), -1);

  OsDateTime d;
  OsTimeConvertToDateTime(0, &d);
  EXPECT_EQ(SecondsOf(d), 0);
  EXPECT_EQ(d.dayOfWeek, 4);  // a Thursday
  OsTimeConvertToDateTime(-1, &d);
  EXPECT_EQ(SecondsOf(d), 0);
  EXPECT_EQ(d.dayOfWeek, 0);  // the mark of a value that cannot be converted
  EXPECT_EQ(d.milliseconds, 0);
}

// Every value of the range, sampled densely and at both ends, converts to the calendar's
// own reading of it and back to itself.
TEST_P(TimeZoneTest, RoundTripOverTheWholeRange) {
  auto check = [](int64_t v) {
    OsDateTime d;
    OsTimeConvertToDateTime(static_cast<int32_t>(v), &d);
    ASSERT_EQ(SecondsOf(d), v);
    ASSERT_EQ(d.milliseconds, 0);
    ASSERT_EQ(d.dayOfWeek, (DaysFromCivil(d.year, d.month, d.day) + 4) % 7) << v;
    ASSERT_EQ(OsTimeConvertToLong(&d), v);
  };
  const int64_t last = INT32_MAX;
  // The first and last two days second by second (where a zone's offset reaches beyond the
  // run time's range), the rest at a prime step.
  for (int64_t v = 0; v <= 2 * 86400; ++v) ASSERT_NO_FATAL_FAILURE(check(v));
  for (int64_t v = last - 2 * 86400; v <= last; ++v) ASSERT_NO_FATAL_FAILURE(check(v));
  for (int64_t v = 0; v <= last; v += 4999) ASSERT_NO_FATAL_FAILURE(check(v));
}

INSTANTIATE_TEST_SUITE_P(Zones, TimeZoneTest, ::testing::ValuesIn(kZones),
                         [](const ::testing::TestParamInfo<Zone> &info) {
                           std::string name;
                           for (const char *p = info.param.tz; *p != '\0'; ++p) {
                             if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

TEST(CalendarTest, DaysInMonth) {
  struct Case {
    uint8_t month;
    uint16_t year;
    uint16_t days;
  } cases[] = {
      {2, 1996, 29}, {2, 2000, 29}, {2, 1900, 28}, {2, 1995, 28}, {2, 0, 28},
      {12, 1995, 31}, {4, 1995, 30}, {1, 1995, 31},
  };
  for (const auto &c : cases) {
    uint16_t days = 0;
    EXPECT_EQ(OsTimeDaysInMonth(c.month, c.year, &days), OS_OK);
    EXPECT_EQ(days, c.days) << int(c.month) << "/" << c.year;
  }
  uint16_t days = 7;
  EXPECT_EQ(OsTimeDaysInMonth(0, 1995, &days), OS_ERR_MONTH_RANGE);
  EXPECT_EQ(OsTimeDaysInMonth(13, 1995, &days), OS_ERR_MONTH_RANGE);
  EXPECT_EQ(days, 7);
}

TEST(CalendarTest, DayOfWeek) {
  struct Case {
    uint8_t day, month;
    uint16_t year;
    uint8_t dayOfWeek;
  } cases[] = {
      {27, 4, 1995, 4}, {1, 1, 1996, 1}, {1, 1, 2000, 6}, {29, 2, 2000, 2}, {1, 3, 1900, 4},
      {1, 1, 1, 1},  // 1 January of the year 1 (proleptic) was a Monday
  };
  for (const auto &c : cases) {
    uint8_t dayOfWeek = 9;
    EXPECT_EQ(OsTimeGetDayOfWeek(c.day, c.month, c.year, &dayOfWeek), OS_OK);
    EXPECT_EQ(dayOfWeek, c.dayOfWeek) << int(c.day) << "." << int(c.month) << "." << c.year;
  }
  // Every day from 1600 to 2400 agrees with the calendar.
  for (int year = 1600; year <= 2400; ++year) {
    for (uint8_t month = 1; month <= 12; ++month) {
      uint16_t days = 0;
      OsTimeDaysInMonth(month, static_cast<uint16_t>(year), &days);
      for (uint8_t day = 1; day <= days; ++day) {
        uint8_t dayOfWeek = 9;
        OsTimeGetDayOfWeek(day, month, static_cast<uint16_t>(year), &dayOfWeek);
        int64_t expected = ((DaysFromCivil(year, month, day) + 4) % 7 + 7) % 7;
        ASSERT_EQ(dayOfWeek, expected) << int(day) << "." << int(month) << "." << year;
      }
    }
  }
}

TEST(CalendarTest, YearZeroRunsOnWithoutAGap) {
  // Year 0 is a common year for OsTimeDaysInMonth; its January and February run on, day
  // after day, into the March that the calendar agrees on.
  uint8_t previous = 0;
  OsTimeGetDayOfWeek(1, 1, 0, &previous);
  for (uint8_t month = 1; month <= 3; ++month) {
    uint16_t days = 0;
    OsTimeDaysInMonth(month, 0, &days);
    for (uint8_t day = month == 1 ? 2 : 1; day <= days; ++day) {
      uint8_t dayOfWeek = 9;
      OsTimeGetDayOfWeek(day, month, 0, &dayOfWeek);
      ASSERT_EQ(dayOfWeek, (previous + 1) % 7) << int(day) << "." << int(month);
      previous = dayOfWeek;
    }
  }
  uint8_t march1 = 9;
  OsTimeGetDayOfWeek(1, 3, 0, &march1);
  EXPECT_EQ(march1, 3);  // Wednesday, five days before 1 January of the year 1
}

TEST(CalendarTest, NamesAndNumbers) {
  const char *name = nullptr;
  EXPECT_EQ(OsTimeDayStr(0, &name), OS_OK);
  EXPECT_STREQ(name, "Sunday");
  EXPECT_EQ(OsTimeDayStr(6, &name), OS_OK);
  EXPECT_STREQ(name, "Saturday");
  EXPECT_EQ(OsTimeDayStr(7, &name), OS_ERR_DAY_RANGE);
  EXPECT_EQ(OsTimeMonthStr(1, &name), OS_OK);
  EXPECT_STREQ(name, "January");
  EXPECT_EQ(OsTimeMonthStr(12, &name), OS_OK);
  EXPECT_STREQ(name, "December");
  name = nullptr;
  EXPECT_EQ(OsTimeMonthStr(0, &name), OS_ERR_MONTH_RANGE);
  EXPECT_EQ(OsTimeMonthStr(13, &name), OS_ERR_MONTH_RANGE);
  EXPECT_EQ(name, nullptr);

  struct Case {
    const char *text;
    OsStatus status;
    uint8_t number;  // 99 when untouched
  } days[] = {
      {"sun", OS_OK, 0},  {"SUNDAY", OS_OK, 0}, {"Su", OS_OK, 0},
      {"sat", OS_OK, 6},  {"w", OS_OK, 3},      {"T", OS_ERR_ARG_AMBIGUOUS, 99},
      {"S", OS_ERR_ARG_AMBIGUOUS, 99},          {"", OS_ERR_ARG_AMBIGUOUS, 99},
      {"Sundays", OS_ERR_ARG_UNKNOWN, 99},
  },
    months[] = {
        {"dec", OS_OK, 12},  {"D", OS_OK, 12},    {"jan", OS_OK, 1},
        {"May", OS_OK, 5},   {"sep", OS_OK, 9},   {"Ma", OS_ERR_ARG_AMBIGUOUS, 99},
        {"Ju", OS_ERR_ARG_AMBIGUOUS, 99},         {"A", OS_ERR_ARG_AMBIGUOUS, 99},
        {"J", OS_ERR_ARG_AMBIGUOUS, 99},          {"", OS_ERR_ARG_AMBIGUOUS, 99},
        {"Mayday", OS_ERR_ARG_UNKNOWN, 99},
    };
  for (const auto &c : days) {
    uint8_t number = 99;
    EXPECT_EQ(OsTimeDayNum(c.text, &number), c.status) << c.text;
    EXPECT_EQ(number, c.number) << c.text;
  }
  for (const auto &c : months) {
    uint8_t number = 99;
    EXPECT_EQ(OsTimeMonthNum(c.text, &number), c.status) << c.text;
    EXPECT_EQ(number, c.number) << c.text;
  }
}

}  // namespace
