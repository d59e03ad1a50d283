#pragma once
// Pieces of statement text that stores build in code; values still go as parameters.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vt::stores {

// "?,?,?" for three ids; empty for none.
std::string sqlPlaceholders(std::span<const int64_t> ids);

// User text made literal inside a LIKE pattern whose escape character is the backslash.
std::string browseEscapeLike(std::string_view text);

}  // namespace vt::stores
