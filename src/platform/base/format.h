#pragma once
#include <cstdarg>
#include <string>

namespace vt {

// printf-style formatting into a std::string (g++ 12 has no <format>).
std::string strf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vstrf(const char* format, va_list args);

}  // namespace vt
