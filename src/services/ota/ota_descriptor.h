#pragma once
// The update package the official hub names for this build, read from its version reply and
// checked before anything is downloaded.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "platform/base/error.h"
#include "platform/net/call_context.h"

namespace vt::services {

inline constexpr std::string_view kEditionCode = "free";

struct HubOTAPackage {
  std::string URL;
  std::string Filename;
  std::string SHA256;
  std::int64_t Size = 0;
  std::string Edition;
  std::string Product;
};

// The hub and the package-URL rule are the configuration's (may be null).
std::string hubVersionAPIURL(const core::Config* config);
// Failure texts are the administrator's messages. The request ends within 20 seconds, or sooner
// at the call's deadline.
Result<HubOTAPackage> fetchHubOTAPackage(const net::CallContext& hubCall, const core::Config* config, bool verbose);

}  // namespace vt::services
