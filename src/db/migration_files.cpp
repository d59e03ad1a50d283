/*
 * Turns the directory of migration scripts into a list of descriptions ordered by version. Regular
 * file names are collected and sorted first and then parsed one by one; a name that does not fit
 * the pattern is skipped without an error. Errors come only from the directory itself, not from
 * what the files are called.
 */
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "db/migrations.h"

namespace vt::db {

namespace {

constexpr std::string_view kMigrationsDir = "migrations";
constexpr std::string_view kSuffix = ".mysql.sql";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Matches ^(\d{4})_([a-z0-9_]+)\.mysql\.sql$.
std::optional<SchemaMigrationMeta> parseFileName(const std::string& file) {
  // The suffix has 10 characters, so the shortest name accepted has 16, as in "0001_a.mysql.sql".
  // This check must come first: it makes the fixed positions and the substr length below valid.
  if (file.size() < 5 + 1 + kSuffix.size() || !file.ends_with(kSuffix)) return std::nullopt;
  if (!std::all_of(file.begin(), file.begin() + 4, isDigit) || file[4] != '_') return std::nullopt;
  std::string name = file.substr(5, file.size() - 5 - kSuffix.size());
  bool nameOk =
      std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || isDigit(c) || c == '_'; });
  if (!nameOk) return std::nullopt;
  SchemaMigrationMeta meta;
  meta.version = std::stoi(file.substr(0, 4));
  meta.name = std::move(name);
  meta.filename = file;
  return meta;
}

}  // namespace

Result<std::vector<SchemaMigrationMeta>> ListSchemaMigrations(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<SchemaMigrationMeta> out;
  std::error_code ec;
  const fs::path dir = root / kMigrationsDir;
  fs::directory_iterator it(dir, ec);
  if (ec == std::errc::no_such_file_or_directory) return out;
  if (ec) return fail("open " + std::string(kMigrationsDir) + ": " + ec.message());

  std::vector<std::string> files;
  // A failed increment sets ec and moves the iterator to the end, so the loop stops and the check
  // after it reports the error.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // Kept apart from ec: an entry whose type cannot be read is left out without ending the scan.
    std::error_code typeEc;
    if (it->is_regular_file(typeEc)) files.push_back(it->path().filename().string());
  }
  if (ec) return fail("read " + std::string(kMigrationsDir) + ": " + ec.message());
  std::sort(files.begin(), files.end());

  std::set<int> taken;
  for (const std::string& file : files) {
    auto meta = parseFileName(file);
    // The names are sorted by now, so of two files with one version the first by name wins: 0007_a
    // is kept and 0007_b dropped, whatever order the directory gave. Version 0 is refused because
    // it stands for "nothing applied" in the status.
    if (!meta || meta->version == 0 || !taken.insert(meta->version).second) continue;
    meta->path = (dir / file).string();
    out.push_back(std::move(*meta));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.version < b.version; });
  return out;
}

}  // namespace vt::db
