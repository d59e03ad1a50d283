#pragma once
#include <expected>
#include <string>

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
};

// A failure as a plain text and its kind; shared services use short codes ("tag_too_many")
// callers translate.
struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Internal;
};

template <class T>
using Result = std::expected<T, Error>;
// For operations that return nothing but may fail.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected(Error{std::move(message), kind});
}
inline std::unexpected<Error> fail(std::string message) { return fail(ErrorKind::Internal, std::move(message)); }
inline std::unexpected<Error> failNotFound(std::string message) { return fail(ErrorKind::NotFound, std::move(message)); }
inline std::unexpected<Error> failInvalid(std::string message) { return fail(ErrorKind::InvalidInput, std::move(message)); }
inline std::unexpected<Error> failConflict(std::string message) { return fail(ErrorKind::Conflict, std::move(message)); }
inline std::unexpected<Error> failUnavailable(std::string message) {
  return fail(ErrorKind::Unavailable, std::move(message));
}

}  // namespace vt
