#pragma once
// The process-wide IP-region lookup: special addresses answered without a database, the rest
// searched in the loaded xdb files. Lookups never fail; no known region is the empty record.
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/error.h"

namespace vt::services {

struct IPGeoRecord {
  std::string Country, Province, City, ISP, Code;
  bool operator==(const IPGeoRecord&) const = default;
};

// Loads the databases at the resolved paths and swaps them in; a missing file disables its
// family with a warning. An empty base means the working directory. verbose logs what was loaded.
Status InitIPGeo(const std::string& baseDir, const std::string& v4Path, const std::string& v6Path, bool verbose);
IPGeoRecord LookupIPGeo(std::string_view ip);

std::string resolveIPGeoXdbPath(const std::string& base, std::string_view path, std::string_view defaultPath);
std::string normalizeLookupIP(std::string_view text);
std::pair<IPGeoRecord, bool> geoForSpecialIP(std::string_view ip);
IPGeoRecord ParseIPRegion(std::string_view region);

}  // namespace vt::services
