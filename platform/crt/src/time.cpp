// The run time's time calls. Its time_t was a signed 32-bit count, so what it converts runs
// from 1970 to January 2038: gmtime refuses a count outside that range and mktime a result
// outside it. The zone is the process's TZ, read again on every call, so a zone set at run
// time is followed; _timezone is its standard offset, seconds west of UTC.
#include <errno.h>
#include <stdint.h>
#include <time.h>

#include <windef.h>

namespace {

bool InRange(time_t value) { return value >= 0 && value <= INT32_MAX; }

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
  tzset();
  struct tm normalised = *fields;
  time_t result = mktime(&normalised);
  if (!InRange(result)) return -1;  // the caller's record stays as it was
  *fields = normalised;
  return result;
}

extern "C" NTCOMPAT_DLLEXPORT void _tzset(void) { tzset(); }

extern "C" NTCOMPAT_DLLEXPORT long *__p__timezone(void) {
  thread_local long offset;
  tzset();
  offset = timezone;
  return &offset;
}
