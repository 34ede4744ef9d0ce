#include "platform/clock.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace quirvale {

LocalTime SystemClock::now() const {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // A reproducible build or test may pin the time with SOURCE_DATE_EPOCH
  // (seconds since 1970-01-01 UTC, shown as UTC); anything else in it is ignored.
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  bool pinned = false;
  if (epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (errno == 0 && *end == '\0' && seconds >= 0 && seconds <= 253402300799LL) {
      t = static_cast<std::time_t>(seconds);
      pinned = gmtime_r(&t, &tm) != nullptr;
    }
  }
  if (!pinned) localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace quirvale
