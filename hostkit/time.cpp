// Time and calendar: seconds values and calendar records, the current local time, and the
// names and lengths of days and months.
#include <limits.h>
#include <string.h>
#include <time.h>

#include "hostkit.h"

namespace {

const char *const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char *const kMonthNames[] = {"January", "February", "March",     "April",
                                   "May",     "June",     "July",      "August",
                                   "September", "October", "November", "December"};
constexpr uint16_t kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr time_t kSecondsPerDay = 24 * 60 * 60;

bool IsLeapYear(unsigned year) {
  return year != 0 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// mktime of the record as local time with daylight saving off. The run time refuses local
// moments whose UTC reading lies outside its range, which in a zone east of UTC includes the
// first hours of 1 January 1970 (and west of it the last hours before 2038-01-19 03:14:07),
// although the record itself, read with no zone, is in range. A day's shift moves such a
// moment inside; the shift is taken back off afterwards, which may well give -1 itself. The
// arithmetic is 64-bit: the Win32 run time's own time_t is 32 bits, and the day taken back
// off a moment near 2038 would overflow it.
bool LocalSeconds(const OsDateTime *dateTime, long long *local) {
  static const int kShifts[] = {0, 1, -1};
  for (int shift : kShifts) {
    struct tm fields;
    memset(&fields, 0, sizeof fields);
    fields.tm_sec = dateTime->second;
    fields.tm_min = dateTime->minute;
    fields.tm_hour = dateTime->hour;
    fields.tm_mday = dateTime->day + shift;
    fields.tm_mon = dateTime->month - 1;
    fields.tm_year = dateTime->year - 1900;
    fields.tm_isdst = 0;
    time_t seconds = mktime(&fields);
    if (seconds != static_cast<time_t>(-1)) {
      *local = static_cast<long long>(seconds) - shift * static_cast<long long>(kSecondsPerDay);
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" HOSTKIT_API int32_t OsTimeGet(void) {
  time_t now = time(NULL);
  // The zone's offset west is the UTC reading of now taken as local time, minus now. Should
  // the run time be unable to break now down (a clock outside its range), the zone's own
  // offset stands in, rather than reading a record that is not there.
  const struct tm *utc = gmtime(&now);
  time_t asLocal = static_cast<time_t>(-1);
  if (utc != NULL) {
    struct tm fields = *utc;
    fields.tm_isdst = 0;
    asLocal = mktime(&fields);
  }
  time_t offsetWest = asLocal != static_cast<time_t>(-1) ? asLocal - now : _timezone;
  return static_cast<int32_t>(now - offsetWest);
}

extern "C" HOSTKIT_API void OsTimeConvertToDateTime(int32_t seconds, OsDateTime *dateTime) {
  time_t value = seconds;
  const struct tm *fields = gmtime(&value);
  memset(dateTime, 0, sizeof *dateTime);
  if (fields == NULL) {
    dateTime->day = 1;
    dateTime->month = 1;
    dateTime->year = 1970;
    return;
  }
  dateTime->hour = static_cast<uint8_t>(fields->tm_hour);
  dateTime->minute = static_cast<uint8_t>(fields->tm_min);
  dateTime->second = static_cast<uint8_t>(fields->tm_sec);
  dateTime->milliseconds = 0;
  dateTime->day = static_cast<uint8_t>(fields->tm_mday);
  dateTime->month = static_cast<uint8_t>(fields->tm_mon + 1);
  dateTime->year = static_cast<uint16_t>(fields->tm_year + 1900);
  dateTime->dayOfWeek = static_cast<uint8_t>(fields->tm_wday);
}

extern "C" HOSTKIT_API int32_t OsTimeConvertToLong(const OsDateTime *dateTime) {
  long long local = 0;
  if (!LocalSeconds(dateTime, &local)) return -1;
  // Local seconds minus the zone's offset west: the record read with no zone at all.
  long long seconds = local - _timezone;
  if (seconds < 0 || seconds > INT32_MAX) return -1;
  return static_cast<int32_t>(seconds);
}

extern "C" HOSTKIT_API OsStatus OsTimeDaysInMonth(uint8_t month, uint16_t year, uint16_t *days) {
  if (month == 0 || month > 12) return OS_ERR_MONTH_RANGE;
  *days = month == 2 && IsLeapYear(year) ? 29 : kMonthDays[month - 1];
  return OS_OK;
}

extern "C" HOSTKIT_API OsStatus OsTimeDayNum(const char *name, uint8_t *day) {
  uint16_t position = 0;
  OsStatus status = OsArgValidate(name, kDayNames, 7, &position);
  if (status == OS_OK) *day = static_cast<uint8_t>(position);
  return status;
}

extern "C" HOSTKIT_API OsStatus OsTimeDayStr(uint8_t day, const char **name) {
  if (day > 6) return OS_ERR_DAY_RANGE;
  *name = kDayNames[day];
  return OS_OK;
}

// Zeller's congruence on the Gregorian calendar, in the steps of its usual statement.
extern "C" HOSTKIT_API OsStatus OsTimeGetDayOfWeek(uint8_t day, uint8_t month, uint16_t year,
                                                   uint8_t *dayOfWeek) {
  int q = day;
  int m = month;
  int j = year / 100;
  int k = year % 100;
  if (m < 3) {
    m += 12;
    if (k == 0) {
      k = 99;
      --j;
    } else {
      --k;
    }
  }
  int h = q + 26 * (m + 1) / 10 + k + k / 4 + j / 4 - 2 * j;
  if (h < 0) h += 7 * ((6 - h) / 7);
  int r = h % 7;  // 0 = Saturday, 1 = Sunday, ..., 6 = Friday
  if (r == 0) r = 7;
  *dayOfWeek = static_cast<uint8_t>(r - 1);
  return OS_OK;
}

extern "C" HOSTKIT_API OsStatus OsTimeMonthNum(const char *name, uint8_t *month) {
  uint16_t position = 0;
  OsStatus status = OsArgValidate(name, kMonthNames, 12, &position);
  if (status == OS_OK) *month = static_cast<uint8_t>(position + 1);
  return status;
}

extern "C" HOSTKIT_API OsStatus OsTimeMonthStr(uint8_t month, const char **name) {
  if (month == 0 || month > 12) return OS_ERR_MONTH_RANGE;
  *name = kMonthNames[month - 1];
  return OS_OK;
}
