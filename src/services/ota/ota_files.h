#pragma once
// Update packages in the project root: "<product>-X.Y.Z.zip" and, while downloading,
// "<product>-X.Y.Z.zip.part". Names, versions, the listing and the SHA-256 test of a file.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt::services {

struct OTAFileEntry {
  std::string filename;
  std::string version;
  std::int64_t sizeBytes = 0;
  std::int64_t modifiedAt = 0;
  bool isPartial = false;
};
Value toValue(const OTAFileEntry& entry);

bool otaIsPackageName(std::string_view base);
bool otaIsPartialName(std::string_view base);
// The base name is a package or partial name of this product and holds no "..".
bool otaAllowedBasename(std::string_view name);
// root/base-name, refused ("invalid argument") unless the name is allowed and stays in root.
Result<std::string> otaSafeJoin(const std::string& root, std::string_view name);
std::string parseOTAVersionFromName(std::string_view name);
std::vector<std::int64_t> otaSemVerParts(std::string_view version);
int otaSemVerCompare(std::string_view a, std::string_view b);
// Package and partial files of root: higher version first, packages before partial files,
// newer first.
Result<std::vector<OTAFileEntry>> scanOTAFiles(const std::string& root);
// (matches, lower-case digest); an unreadable file gives (false, "").
std::pair<bool, std::string> verifyOTAFileSHA256(const std::string& path, std::string_view expected);
// The file's SHA-256, or the open/read failure.
Result<std::string> fileSHA256(const std::string& path);

}  // namespace vt::services
