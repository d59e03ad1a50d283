#pragma once
// How client-library failures are worded and classified.
#include <string>

#include "platform/base/error.h"

namespace vt::mysql {

// Server errors read "Error 1062 (23000): Duplicate entry ..."; client errors keep the
// library's own text.
Error describeError(unsigned code, const char* sqlState, const char* message);
// The connection cannot be used any more after this error.
bool isConnectionLost(unsigned code);
// The link died before a statement could reach the server (so repeating it is safe).
bool isGoneBeforeSending(unsigned code);
// A deadlock or a lock wait time-out, as worded by describeError: the transaction lost its locks
// (or its last statement) to another one and may succeed when run again from the start.
bool isLockConflict(const Error& error);

}  // namespace vt::mysql
