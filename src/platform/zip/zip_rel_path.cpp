/*
 * Turns a stored archive name into a relative path with forward slashes; any ".." left after
 * cleaning, even inside "a..b", gives false.
 */
#include <algorithm>

#include "platform/http/path_clean.h"
#include "platform/zip/zip_listing.h"

namespace vt::zip {

std::pair<std::string, bool> sanitizeZipRelPath(std::string_view storedName) {
  std::string path(storedName);
  std::replace(path.begin(), path.end(), '\\', '/');
  path = http::cleanPath(path);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path == "." || path.find("..") != std::string::npos) return {path, false};
  return {path, true};
}

}  // namespace vt::zip
