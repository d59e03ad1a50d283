#pragma once
// The process log: one line per event on stderr, "YYYY/MM/DD HH:MM:SS message".
#include <string_view>

namespace vt {

void logLine(std::string_view message);
// printf-style convenience over logLine.
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs and ends the process with exit status 1.
[[noreturn]] void fatalf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vt
