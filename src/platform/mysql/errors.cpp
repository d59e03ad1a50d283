#include "platform/mysql/errors.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include "platform/base/format.h"

namespace vt::mysql {

Error describeError(unsigned code, const char* sqlState, const char* message) {
  if (code > 0 && code < CR_MIN_ERROR) {
    return Error{strf("Error %u (%s): %s", code, sqlState ? sqlState : "HY000", message ? message : "")};
  }
  return Error{message && *message ? message : strf("mysql client error %u", code)};
}

bool isConnectionLost(unsigned code) {
  // Every client-side error of the library concerns the link or the protocol state, but for a
  // kept statement whose result columns changed (the statement is prepared again).
  if (code == CR_NEW_STMT_METADATA) return false;
  return (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) || code == ER_SERVER_SHUTDOWN ||
         code == ER_CONNECTION_KILLED;
}

bool isGoneBeforeSending(unsigned code) { return code == CR_SERVER_GONE_ERROR; }

bool isLockConflict(const Error& error) {
  for (unsigned code : {ER_LOCK_DEADLOCK, ER_LOCK_WAIT_TIMEOUT}) {
    if (error.message.starts_with(strf("Error %u ", code))) return true;
  }
  return false;
}

}  // namespace vt::mysql
