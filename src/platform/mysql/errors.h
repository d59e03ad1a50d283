#pragma once
// How client-library failures are worded and classified.
#include "platform/base/error.h"

namespace vt::mysql {

// Server errors read "Error 1062 (23000): Duplicate entry ..."; client errors keep the
// library's own text. The condition comes from the error number.
Error describeError(unsigned code, const char* sqlState, const char* message);
// The condition an error number stands for.
DbCondition conditionOf(unsigned code);
// The connection cannot be used any more after this error.
bool isConnectionLost(unsigned code);
// The link died before a statement could reach the server (so repeating it is safe).
bool isGoneBeforeSending(unsigned code);

}  // namespace vt::mysql
