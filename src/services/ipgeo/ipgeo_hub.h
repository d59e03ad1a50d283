#pragma once
// The official hub's IP-database package of one kind ("v4" or "v6").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "platform/base/error.h"
#include "platform/net/call_context.h"

namespace vt::services {

struct HubIpgeoPackage {
  std::string kind;
  std::string releaseDate;
  std::int64_t publishedAt = 0;
  std::string filename;
  std::string packageURL;
  std::string sha256;
  std::int64_t sizeBytes = 0;
  std::string title;
};

// "v4" / "v6" after trimming and lower-casing, else empty.
std::string normalizeIpgeoKind(std::string_view kind);

// The hub's package, none when the hub has none, or the failure text for the administrator; the
// hub and the package-URL rule are the configuration's (may be null). The request ends within 25
// seconds, or sooner at the call's deadline.
Result<std::optional<HubIpgeoPackage>> fetchHubIpgeoPackage(const net::CallContext& hubCall, const core::Config* config,
                                                            std::string_view kind);

}  // namespace vt::services
