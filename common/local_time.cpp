// Local time for common/system_helpers.h and the logger's record stamps:
// local time that follows a change of the time zone in a running process.
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "common/system_helpers.h"

namespace {

// What this thread's last tzset saw: the second it ran in and TZ then.
struct ZoneSeen {
  time_t second = -1;
  bool tzSet = false;
  std::string tz;
};

bool SameTz(const ZoneSeen& seen, const char* tz) {
  return tz == nullptr ? !seen.tzSet : seen.tzSet && seen.tz == tz;
}

}  // namespace

int ToLocalTime(struct tm* result, const time_t* time) {
  // localtime_r, unlike localtime, looks at neither TZ nor /etc/localtime
  // again after its first call; tzset does both. tzset runs when TZ has
  // changed since this thread last ran it, and otherwise once a second at
  // most, for a changed /etc/localtime: without TZ, every tzset stats that
  // file, which would cost more than the conversion. The C library guards
  // its time-zone state with a lock of its own that thread checkers cannot
  // see; taking ours around the reload and the conversion makes the ordering
  // visible, and the C library's lock serialises the conversions anyway.
  thread_local ZoneSeen seen;
  static std::mutex timeZone;
  const time_t now = ::time(nullptr);
  const char* const tz = getenv("TZ");
  const std::lock_guard<std::mutex> hold(timeZone);
  if (now != seen.second || !SameTz(seen, tz)) {
    tzset();
    seen.second = now;
    seen.tzSet = tz != nullptr;
    seen.tz = tz != nullptr ? tz : "";
  }
  return localtime_r(time, result) != nullptr ? 0 : errno;
}

int GetLocalUtcOffset(int64_t* offset) {
  const time_t now = time(nullptr);
  tm local{};
  const int error = ToLocalTime(&local, &now);
  if (error != 0) {
    return error;
  }
  *offset = local.tm_gmtoff;
  return 0;
}
