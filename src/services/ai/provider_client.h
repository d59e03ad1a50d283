#pragma once
// The client record of one call to a picked provider.
#include <chrono>
#include <string>
#include <string_view>

#include "platform/base/value.h"
#include "services/ai/openai_compat.h"

namespace vt::services {

// The HTTP client's limit and the call's own deadline for background AI calls.
inline constexpr std::chrono::seconds kAIClientTimeout{90};
inline constexpr std::chrono::seconds kAICallDeadline{75};

// A column of a row as trimmed text; "" when absent.
std::string rowText(const Row& row, std::string_view column);

// Base URL and key trimmed, the provider's extra headers, the background time-out.
OpenAICompatClient providerClient(const Row& provider);

}  // namespace vt::services
