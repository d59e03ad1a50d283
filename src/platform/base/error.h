#pragma once
#include <expected>
#include <string>

namespace vt {

// A failure as a plain text; shared services use short codes ("tag_too_many") callers translate.
struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;
// For operations that return nothing but may fail.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace vt
