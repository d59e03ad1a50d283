#pragma once
// The update package the official hub names for this build, read from its version reply and
// checked before anything is downloaded.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace vt {

inline constexpr std::string_view kEditionCode = "free";

struct HubOTAPackage {
  std::string URL;
  std::string Filename;
  std::string SHA256;
  std::int64_t Size = 0;
  std::string Edition;
  std::string Product;
};

std::string hubVersionAPIURL();
// Failure texts are the administrator's messages.
Result<HubOTAPackage> fetchHubOTAPackage(bool verbose);

}  // namespace vt
