// File times: 100-nanosecond intervals since 1601-01-01 UTC, their calendar form, and the
// local time of the current time zone.
#include <time.h>

#include "error.h"
#include "file.h"

namespace ntcompat {

namespace {

constexpr LONGLONG kIntervalsPerSecond = 10'000'000;
constexpr LONGLONG kUnixEpoch = 116'444'736'000'000'000;  // 1970-01-01 as a file time
constexpr LONGLONG kIntervalsPerDay = 86'400 * kIntervalsPerSecond;

ULONGLONG Value(const FILETIME &ft) {
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME FromValue(ULONGLONG value) {
  return {static_cast<DWORD>(value & 0xFFFFFFFF), static_cast<DWORD>(value >> 32)};
}

bool IsLeap(LONGLONG year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(LONGLONG year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days from 1601-01-01 to a date of the proleptic Gregorian calendar, and back.
LONGLONG DaysFromCivil(LONGLONG year, int month, int day) {
  LONGLONG y = year - 1601;
  LONGLONG days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days + day - 1;
}

// The offset of local time from UTC now, in intervals: the rules of the moment of the
// conversion, not those of the date converted.
LONGLONG LocalBias() {
  time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return 0;
  return static_cast<LONGLONG>(local.tm_gmtoff) * kIntervalsPerSecond;
}

}  // namespace

FILETIME FileTimeFromTimespec(const struct timespec &ts) {
  LONGLONG value =
      kUnixEpoch + static_cast<LONGLONG>(ts.tv_sec) * kIntervalsPerSecond + ts.tv_nsec / 100;
  return FromValue(value < 0 ? 0 : static_cast<ULONGLONG>(value));
}

struct timespec TimespecFromFileTime(const FILETIME &ft) {
  LONGLONG since = static_cast<LONGLONG>(Value(ft)) - kUnixEpoch;
  LONGLONG seconds = since / kIntervalsPerSecond;
  LONGLONG rest = since % kIntervalsPerSecond;
  if (rest < 0) {
    rest += kIntervalsPerSecond;
    --seconds;
  }
  return {static_cast<time_t>(seconds), static_cast<long>(rest * 100)};
}

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI FileTimeToLocalFileTime(const FILETIME *lpFileTime,
                                                                  LPFILETIME lpLocalFileTime) {
  if (lpFileTime == nullptr || lpLocalFileTime == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *lpLocalFileTime = FromValue(Value(*lpFileTime) + static_cast<ULONGLONG>(LocalBias()));
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI LocalFileTimeToFileTime(const FILETIME *lpLocalFileTime,
                                                                  LPFILETIME lpFileTime) {
  if (lpFileTime == nullptr || lpLocalFileTime == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *lpFileTime = FromValue(Value(*lpLocalFileTime) - static_cast<ULONGLONG>(LocalBias()));
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI FileTimeToSystemTime(const FILETIME *lpFileTime,
                                                               LPSYSTEMTIME lpSystemTime) {
  if (lpFileTime == nullptr || lpSystemTime == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  ULONGLONG value = Value(*lpFileTime);
  if (value >= 0x8000000000000000ULL) return Fail(ERROR_INVALID_PARAMETER);
  auto total = static_cast<LONGLONG>(value);
  LONGLONG days = total / kIntervalsPerDay;
  LONGLONG inDay = total % kIntervalsPerDay;

  // 1601-01-01 was a Monday. The date by whole 400-year eras (146097 days) counted from
  // 0000-03-01, so that the leap day falls at the end of each year.
  SYSTEMTIME st{};
  st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);
  LONGLONG z = days + 584'694;  // days from 0000-03-01 to 1601-01-01
  LONGLONG era = z / 146'097;
  LONGLONG dayOfEra = z - era * 146'097;
  LONGLONG yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  LONGLONG dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  LONGLONG shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
  LONGLONG month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  st.wYear = static_cast<WORD>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  st.wHour = static_cast<WORD>(inDay / (3600 * kIntervalsPerSecond));
  st.wMinute = static_cast<WORD>(inDay / (60 * kIntervalsPerSecond) % 60);
  st.wSecond = static_cast<WORD>(inDay / kIntervalsPerSecond % 60);
  st.wMilliseconds = static_cast<WORD>(inDay / 10'000 % 1000);
  *lpSystemTime = st;
  return TRUE;
}

extern "C" NTCOMPAT_DLLEXPORT BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME *lpSystemTime,
                                                               LPFILETIME lpFileTime) {
  if (lpSystemTime == nullptr || lpFileTime == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const SYSTEMTIME &st = *lpSystemTime;
  // The day of the week plays no part, as on NT.
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 ||
      st.wSecond > 59 || st.wMilliseconds > 999) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  LONGLONG value = DaysFromCivil(st.wYear, st.wMonth, st.wDay) * kIntervalsPerDay +
                   ((st.wHour * 60LL + st.wMinute) * 60 + st.wSecond) * kIntervalsPerSecond +
                   st.wMilliseconds * 10'000LL;
  *lpFileTime = FromValue(static_cast<ULONGLONG>(value));
  return TRUE;
}
