// The run time's time calls. Its time_t was a signed 32-bit count, so what it converts runs
// from 1970 to January 2038: gmtime refuses a count outside that range and mktime a result
// outside it. The zone is the process's TZ, so a zone set at run time is followed: mktime
// reads it on every call (the host's does, as POSIX asks), and _timezone, its standard offset
// in seconds west of UTC, whenever TZ's text has changed since this thread last looked.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

#include <windef.h>

#include <string>

namespace {

bool InRange(time_t value) { return value >= 0 && value <= INT32_MAX; }

// TZ as this thread last read it, and the offset it gave. Parsing the zone (or, with TZ
// unset, looking at the host's zone file) costs microseconds; comparing the text does not.
struct ZoneRead {
  bool valid = false;
  bool set = false;
  std::string text;
  long west = 0;
};
thread_local ZoneRead zoneRead;

void ReadZone(const char *tz) {
  tzset();
  zoneRead.valid = true;
  zoneRead.set = tz != nullptr;
  zoneRead.text.assign(tz != nullptr ? tz : "");
  zoneRead.west = timezone;
}

}  // namespace

extern "C" NTCOMPAT_DLLEXPORT time_t __wrap_time(time_t *destination) {
  time_t now = time(nullptr);
  if (destination) *destination = now;
  return now;
}

extern "C" NTCOMPAT_DLLEXPORT struct tm *__wrap_gmtime(const time_t *value) {
  thread_local struct tm fields;  // one record per thread, as the run time keeps it
  if (!value || !InRange(*value)) {
    errno = EINVAL;
    return nullptr;
  }
  return gmtime_r(value, &fields);
}

extern "C" NTCOMPAT_DLLEXPORT time_t __wrap_mktime(struct tm *fields) {
  struct tm normalised = *fields;
  time_t result = mktime(&normalised);
  if (!InRange(result)) return -1;  // the caller's record stays as it was
  *fields = normalised;
  return result;
}

extern "C" NTCOMPAT_DLLEXPORT void _tzset(void) { ReadZone(getenv("TZ")); }

extern "C" NTCOMPAT_DLLEXPORT long *__p__timezone(void) {
  const char *tz = getenv("TZ");
  bool unchanged = zoneRead.valid && zoneRead.set == (tz != nullptr) &&
                   (tz == nullptr || zoneRead.text == tz);
  if (!unchanged) ReadZone(tz);
  return &zoneRead.west;
}
