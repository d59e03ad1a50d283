#include "core/view/asset_url.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "core/brand/brand_settings.h"
#include "platform/base/utf8.h"

namespace vt::core {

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

// A page names the same few assets on every request: each path's version is looked up on disk
// at most once a second, so an edited asset still gets a new URL within a second.
constexpr auto kAssetRecheck = std::chrono::seconds(1);

struct KeptVersion {
  std::string version;
  std::chrono::steady_clock::time_point checkedAt;
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

std::string assetVersion(std::string_view path) {
  // Kept per thread: a page asks for a dozen assets, and one lock shared by every worker would
  // make them queue for each.
  thread_local std::unordered_map<std::string, KeptVersion, StringHash, std::equal_to<>> kept;
  const auto now = std::chrono::steady_clock::now();
  auto it = kept.find(path);
  if (it != kept.end() && now - it->second.checkedAt < kAssetRecheck) return it->second.version;
  std::string version = resolveAssetVersion(path);
  // Asset paths come from the templates, a bounded set; anything beyond is not kept.
  if (it != kept.end()) {
    it->second = KeptVersion{version, now};
  } else if (kept.size() < 1024) {
    kept.emplace(std::string(path), KeptVersion{version, now});
  }
  return version;
}

}  // namespace

std::string AssetURL(std::string_view rawPath) {
  std::string_view path = utf8::trimSpace(rawPath);
  if (path.empty()) return {};
  std::string url(path);
  url += path.find('?') == std::string_view::npos ? "?" : "&";
  url += "v=";
  url += assetVersion(path);
  return url;
}

}  // namespace vt::core
