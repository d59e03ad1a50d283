#pragma once
// A write whose row count the caller does not need, as a Status.
#include <cstdint>

#include "platform/base/error.h"

namespace vt::stores {

[[nodiscard]] inline Status writeStatus(const Result<int64_t>& changed) {
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace vt::stores
