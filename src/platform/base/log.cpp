#include "platform/base/log.h"

#include "platform/base/format.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace vt {

namespace {
std::mutex logMutex;
}  // namespace

void logLine(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp;
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard lock(logMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void logf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string msg = vstrf(format, args);
  va_end(args);
  logLine(msg);
}

void fatalf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string msg = vstrf(format, args);
  va_end(args);
  logLine(msg);
  std::exit(1);
}

}  // namespace vt
