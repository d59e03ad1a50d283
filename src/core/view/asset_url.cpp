#include "core/view/asset_url.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "core/brand/brand_settings.h"
#include "platform/base/utf8.h"

namespace vt {

namespace {

std::vector<std::string> assetDiskCandidates(std::string_view path) {
  auto clean = [](std::string_view p) { return std::filesystem::path(p).lexically_normal().string(); };
  std::vector<std::string> out;
  if (path.starts_with('/')) {
    out.push_back(clean("." + std::string(path)));
  } else {
    out.push_back(clean(path));
    out.push_back(clean("./" + std::string(path)));
  }
  if (path.starts_with("/assets/")) out.push_back(clean("template/default/assets/" + std::string(path.substr(8))));
  if (path.starts_with("assets/")) out.push_back(clean("template/default/" + std::string(path)));
  if (path.starts_with("template/")) out.push_back(clean("./" + std::string(path)));
  return out;
}

int64_t assetFileModTime(std::string_view path) {
  for (const std::string& candidate : assetDiskCandidates(path)) {
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return st.st_mtime;
  }
  return 0;
}

std::string resolveAssetVersion(std::string_view path) {
  int64_t mtime = assetFileModTime(path.substr(0, path.find('?')));
  if (mtime > 0) return std::to_string(mtime);
  return kReleaseVersion.empty() ? "1" : std::string(kReleaseVersion);
}

}  // namespace

std::string AssetURL(std::string_view rawPath) {
  std::string_view path = utf8::trimSpace(rawPath);
  if (path.empty()) return {};
  std::string url(path);
  url += path.find('?') == std::string_view::npos ? "?" : "&";
  return url + "v=" + resolveAssetVersion(path);
}

}  // namespace vt
