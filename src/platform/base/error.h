#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace vt {

// What went wrong, as far as the reply is concerned: the one error-to-reply layer
// (core/view/error_reply) answers each kind in its own way. Internal is the default so that a
// plain failure never passes for the caller's fault.
enum class ErrorKind {
  Internal,      // a failed statement, a broken invariant: logged, answered 500
  NotFound,      // the thing asked for does not exist (or is not visible to the asker): 404
  InvalidInput,  // the request itself is wrong: 400
  Conflict,      // the request clashes with the current state: 409
  Unavailable,   // a dependency (the database, an outside service) cannot be reached: 503
  Unauthorized,  // nobody is signed in where someone must be: 401
  Forbidden,     // the signed-in user may not do this: 403
  TooMany,       // the caller went over a rate window: 429
  BadGateway,    // an outside service (the object store, a file host) answered with a failure: 502
};

// What the database server said about a failed statement, read from its error number where the
// error is made (platform/mysql), so no caller has to read the message.
enum class DbCondition {
  None,           // not a database error, or one without a condition of its own
  LockConflict,   // a deadlock or a lock wait time-out: the transaction may succeed when run again
  MissingTable,   // the statement names a table the schema does not have
  MissingColumn,  // ... or a column it does not have
  DuplicateKey,   // a row with the same unique key exists
  AlreadyExists,  // the table, column or index a statement creates exists
  ForeignKey,     // a foreign key stands in the way (of a row, or of an index or key it needs)
  Unreachable,    // no connection could be opened, or the link died under the statement
  ReadOnly,       // the server refuses writes (it runs read-only)
  Overloaded,     // the server refused or cut the work for its load: no connection left, a time limit
};

// The database cannot do the work now through no fault of the request or of the site, and may
// when asked again: busy (a row held past the lock wait, a deadlock that outlived its retries, a
// server at its limits), or out (unreachable, read-only). Every route answers these 503 with
// Retry-After, whatever its handler made of the failure, as long as the failure was passed on.
inline bool isDatabaseBusy(DbCondition condition) {
  return condition == DbCondition::LockConflict || condition == DbCondition::Overloaded;
}
inline bool isDatabaseOut(DbCondition condition) {
  return condition == DbCondition::Unreachable || condition == DbCondition::ReadOnly;
}

// A failure as a plain text and its kind; shared services use short codes ("tag_too_many")
// callers translate. A failure made from another is made by within() or shownAs(), never anew
// from its message: the database condition must reach the error mapper through every wrapping
// (the structure rule "error rebuilt without its cause" holds the site's code to that).
struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Internal;
  DbCondition condition = DbCondition::None;
  // For the kinds whose message is only logged (Internal, Unavailable, BadGateway): the language
  // key of what the user is told instead of the kind's general text, when an endpoint names one.
  std::string shownKey = {};

  // The same failure with what was being done before its text ("context: message"). A text the
  // site words otherwise ("无法连接官方主站：message", "[pm] insert msg message", "... err=message")
  // gives its own separator.
  [[nodiscard]] Error within(std::string_view context, std::string_view separator = ": ") const {
    Error out = *this;
    out.message.insert(0, std::string(context).append(separator));
    return out;
  }
  // The same failure (its logged text, its condition) answered as `shownKind` with the text of
  // `key` (empty: the kind's general text).
  [[nodiscard]] Error shownAs(ErrorKind shownKind, std::string key = {}) const {
    Error out = *this;
    out.kind = shownKind;
    out.shownKey = std::move(key);
    return out;
  }
};

// A database that is busy or out: the mapper's to answer, whatever page a handler shows its other
// failures in (a form again with what was typed, a message on the screen).
inline bool isDatabaseUnavailable(const Error& error) {
  return isDatabaseBusy(error.condition) || isDatabaseOut(error.condition);
}

// A feature whose tables were never created (it shows its tip; a table that lacks a column is
// a fault to report).
inline bool isTableMissing(const Error& error) { return error.condition == DbCondition::MissingTable; }
// A feature whose tables or columns are not in the schema yet (its migration was not applied).
inline bool isSchemaMissing(const Error& error) {
  return error.condition == DbCondition::MissingTable || error.condition == DbCondition::MissingColumn;
}

// A value or the error that kept it from being made. A class of its own over std::expected so
// that the compiler reports every call whose result is dropped, whatever function returns it.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};
// For operations that return nothing but may fail.
using Status = Result<void>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected(Error{std::move(message), kind});
}
inline std::unexpected<Error> fail(std::string message) { return fail(ErrorKind::Internal, std::move(message)); }
// A failure passed on as it is (made by within() or shownAs()).
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }
// A failure whose detail goes to the log while the user reads the text of `shownKey`.
inline std::unexpected<Error> failShown(ErrorKind kind, std::string logged, std::string shownKey) {
  return std::unexpected(Error{std::move(logged), kind, DbCondition::None, std::move(shownKey)});
}
inline std::unexpected<Error> failNotFound(std::string message) {
  return fail(ErrorKind::NotFound, std::move(message));
}
inline std::unexpected<Error> failInvalid(std::string message) {
  return fail(ErrorKind::InvalidInput, std::move(message));
}
inline std::unexpected<Error> failConflict(std::string message) {
  return fail(ErrorKind::Conflict, std::move(message));
}
inline std::unexpected<Error> failUnavailable(std::string message) {
  return fail(ErrorKind::Unavailable, std::move(message));
}

}  // namespace vt
