/*
 * Works on the path's text and the working directory, so the configuration file need not exist.
 */
#include "app/project_root.h"

#include <filesystem>
#include <system_error>

namespace vt {

Result<std::string> resolveProjectRoot(std::string_view configPath) {
  namespace fs = std::filesystem;
  fs::path path(configPath);
  std::error_code ec;
  if (!path.is_absolute()) {
    fs::path cwd = fs::current_path(ec);
    if (ec) return fail(ec.message());
    path = cwd / path;
  }
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return fail(ec.message());
  // Cleaned before the parent is taken: "/a/b/../c.json" gives "/a", not "/a/b/..".
  return absolute.lexically_normal().parent_path().string();
}

}  // namespace vt
