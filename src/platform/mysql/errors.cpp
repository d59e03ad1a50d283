/*
 * Turns error numbers into the answers callers act on: a worded Error with its condition, whether
 * the link is lost, and whether the statement never left. describeError takes its condition from
 * conditionOf, which asks isConnectionLost about numbers it does not list, so a change there also
 * changes which failures count as Unreachable.
 */
#include "platform/mysql/errors.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include "platform/base/format.h"

namespace vt::mysql {

Error describeError(unsigned code, const char* sqlState, const char* message) {
  Error error;
  // Numbers from 1 up to, but not including, CR_MIN_ERROR are worded as server errors with their
  // SQLSTATE; 0 and the rest use the library's text, or the number when that text is empty.
  if (code > 0 && code < CR_MIN_ERROR) {
    error.message = strf("Error %u (%s): %s", code, sqlState ? sqlState : "HY000", message ? message : "");
  } else {
    error.message = message && *message ? message : strf("mysql client error %u", code);
  }
  error.condition = conditionOf(code);
  return error;
}

DbCondition conditionOf(unsigned code) {
  switch (code) {
    case ER_LOCK_DEADLOCK:
    case ER_LOCK_WAIT_TIMEOUT:
      return DbCondition::LockConflict;
    case ER_NO_SUCH_TABLE:
    case ER_BAD_TABLE_ERROR:
    case ER_UNKNOWN_TABLE:
      return DbCondition::MissingTable;
    case ER_BAD_FIELD_ERROR:
      return DbCondition::MissingColumn;
    case ER_DUP_ENTRY:
    case ER_DUP_ENTRY_WITH_KEY_NAME:
    case ER_DUP_KEY:
      return DbCondition::DuplicateKey;
    case ER_TABLE_EXISTS_ERROR:
    case ER_DUP_FIELDNAME:
    case ER_DUP_KEYNAME:
      return DbCondition::AlreadyExists;
    case ER_NO_REFERENCED_ROW:
    case ER_NO_REFERENCED_ROW_2:
    case ER_ROW_IS_REFERENCED:
    case ER_ROW_IS_REFERENCED_2:
    case ER_CANNOT_ADD_FOREIGN:
    case ER_DROP_INDEX_FK:
      return DbCondition::ForeignKey;
    case ER_OPTION_PREVENTS_STATEMENT:  // --read-only (no statement of the site needs another option)
    case ER_READ_ONLY_MODE:
      return DbCondition::ReadOnly;
    case ER_CON_COUNT_ERROR:
    case ER_TOO_MANY_USER_CONNECTIONS:
    case ER_USER_LIMIT_REACHED:
    case ER_OUT_OF_RESOURCES:
    case ER_STATEMENT_TIMEOUT:
      return DbCondition::Overloaded;
    default:
      // A lost link, such as CR_SERVER_GONE_ERROR, gives Unreachable; CR_NEW_STMT_METADATA, though
      // a client error, gives None.
      return isConnectionLost(code) ? DbCondition::Unreachable : DbCondition::None;
  }
}

bool isConnectionLost(unsigned code) {
  // Every client-side error of the library concerns the link or the protocol state, but for a
  // kept statement whose result columns changed (the statement is prepared again).
  if (code == CR_NEW_STMT_METADATA) return false;
  return (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) || code == ER_SERVER_SHUTDOWN || code == ER_CONNECTION_KILLED;
}

// CR_SERVER_LOST is left out: it can come after the statement was sent, when the server may have
// run it.
bool isGoneBeforeSending(unsigned code) { return code == CR_SERVER_GONE_ERROR; }

}  // namespace vt::mysql
