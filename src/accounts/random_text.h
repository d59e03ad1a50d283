#pragma once
// Secrets and names drawn from the cryptographic random source.
#include <cstddef>
#include <string>

#include "platform/base/error.h"

namespace vt::accounts {

// n random bytes.
Result<std::string> randomBytes(std::size_t n);
// n random bytes in URL-safe base64 without padding.
Result<std::string> randomURLToken(std::size_t n);

}  // namespace vt::accounts
