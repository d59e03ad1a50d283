#pragma once
// config.json text <-> Config. Keys match fields ignoring letter case, unknown keys are ignored
// and a value of the wrong JSON type fails the whole read.
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "platform/base/error.h"

namespace vt::core {

Result<Config> parseConfigJson(std::string_view text);
// Reads the ipgeo object alone; the other sections are not looked at.
Result<IPGeoConfig> parseIPGeoSection(std::string_view text);
// Two-space indentation, keys in record order, empty optional keys left out, final newline.
std::string serializeConfig(const Config& config);

}  // namespace vt::core
