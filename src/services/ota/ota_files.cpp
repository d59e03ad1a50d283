/*
 * Recognises update packages by file name, reads versions out of those names, lists the packages
 * in a directory and hashes a file. One test, matchesName, decides what counts as a package:
 * otaSafeJoin reaches it through otaAllowedBasename and scanOTAFiles through the two name
 * predicates, so a name it rejects is neither joined nor listed. The functions share no state and
 * may be called in any order.
 */
#include "services/ota/ota_files.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/brand/brand_texts.h"
#include "platform/base/ascii.h"
#include "platform/base/hex.h"
#include "platform/base/utf8.h"
#include "services/hub/package_url_rule.h"

namespace vt::services {

using namespace vt::core;

namespace fs = std::filesystem;

namespace {

// "<product>-" then three dot-separated digit groups, then the suffix, compared case-sensitively.
bool matchesName(std::string_view base, std::string_view suffix) {
  std::string prefix = GetProductCode() + "-";
  // The size test keeps the subtraction below from wrapping when prefix and suffix overlap in a
  // short name.
  if (!base.starts_with(prefix) || !base.ends_with(suffix) || base.size() < prefix.size() + suffix.size()) return false;
  std::string_view version = base.substr(prefix.size(), base.size() - prefix.size() - suffix.size());
  int groups = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    while (i < version.size() && isAsciiDigit(version[i])) ++i;
    // An empty group ends here: "1..2" at the second dot, "1.2." after its last one.
    if (i == start) return false;
    ++groups;
    if (i == version.size()) break;
    if (version[i] != '.') return false;
    ++i;
  }
  return groups == 3;
}

}  // namespace

Value toValue(const OTAFileEntry& e) {
  return Map{{"filename", e.filename},    {"version", e.version},        {"edition", "free"},
             {"size_bytes", e.sizeBytes}, {"modified_at", e.modifiedAt}, {"is_partial", e.isPartial},
             {"verify_state", ""}};
}

bool otaIsPackageName(std::string_view base) { return matchesName(base, ".zip"); }
bool otaIsPartialName(std::string_view base) { return matchesName(base, ".zip.part"); }

// Judges only what filepathBaseSafe returns, not the name as given, so a caller must go on with
// that base, as otaSafeJoin does.
bool otaAllowedBasename(std::string_view name) {
  std::string base = filepathBaseSafe(name);
  return !base.empty() && base.find("..") == std::string::npos && (otaIsPackageName(base) || otaIsPartialName(base));
}

Result<std::string> otaSafeJoin(const std::string& root, std::string_view name) {
  if (!otaAllowedBasename(name)) return fail("invalid argument");
  fs::path cleanRoot = fs::path(root).lexically_normal();
  fs::path joined = (cleanRoot / filepathBaseSafe(name)).lexically_normal();
  // Both paths are normalised as text, without touching the disk: the file need not exist yet, and
  // symbolic links are not resolved.
  if (joined.parent_path() != cleanRoot) return fail("invalid argument");
  return joined.string();
}

std::string parseOTAVersionFromName(std::string_view name) {
  std::string base = filepathBaseSafe(name);
  std::string_view rest = base;
  // ".part" has to go first, since ".zip" is looked for only at the end: "1.2.3.zip.part" becomes
  // "1.2.3.zip", then "1.2.3". A name without the product prefix gives an empty version.
  if (rest.size() >= 5 && rest.ends_with(".part")) rest.remove_suffix(5);
  if (rest.ends_with(".zip")) rest.remove_suffix(4);
  std::string prefix = GetProductCode() + "-";
  return rest.starts_with(prefix) ? std::string(rest.substr(prefix.size())) : std::string();
}

std::vector<std::int64_t> otaSemVerParts(std::string_view version) {
  std::string_view v = utf8::trimSpace(version);
  if (v.starts_with('v')) v.remove_prefix(1);
  if (v.starts_with('V')) v.remove_prefix(1);
  if (v.empty()) return {0};
  // Cut before splitting at dots, or "1.4.0-rc.2" would gain a further part. It yields 1, 4, 0 and
  // so compares equal to "1.4.0".
  v = v.substr(0, v.find_first_of("-+"));
  std::vector<std::int64_t> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = v.find('.', start);
    std::string_view piece =
        utf8::trimSpace(v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    // Only leading digits count: "3b" gives 3, and a piece without any gives 0.
    std::size_t digits = 0;
    while (digits < piece.size() && isAsciiDigit(piece[digits])) ++digits;
    std::int64_t n = 0;
    bool overflow = false;
    for (std::size_t i = 0; i < digits && !overflow; ++i) {
      // Tests before multiplying, as signed overflow is undefined. With n at 922337203685477580 a
      // next digit 7 still fits and 8 does not; a part too large counts as 0.
      if (n > (INT64_MAX - (piece[i] - '0')) / 10)
        overflow = true;
      else
        n = n * 10 + (piece[i] - '0');
    }
    parts.push_back(overflow ? 0 : n);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

int otaSemVerCompare(std::string_view a, std::string_view b) {
  auto pa = otaSemVerParts(a), pb = otaSemVerParts(b);
  // Parts compare as numbers, so "1.10.0" is above "1.9.0", and missing parts count as 0, so "1.2"
  // equals "1.2.0".
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    std::int64_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

Result<std::vector<OTAFileEntry>> scanOTAFiles(const std::string& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return fail("open " + root + ": " + ec.message());
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(ec.message());
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());  // the directory's name order for full ties
  std::vector<OTAFileEntry> rows;
  for (const std::string& name : names) {
    bool partial = otaIsPartialName(name);
    if (!partial && !otaIsPackageName(name)) continue;
    struct stat st {};
    // A file that vanished since the listing is skipped and does not fail the scan.
    if (::stat((fs::path(root) / name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    rows.push_back({name, parseOTAVersionFromName(name), static_cast<std::int64_t>(st.st_size),
                    static_cast<std::int64_t>(st.st_mtime), partial});
  }
  // The sort must be stable to keep the name order made above for rows that tie on version, kind
  // and time.
  std::stable_sort(rows.begin(), rows.end(), [](const OTAFileEntry& a, const OTAFileEntry& b) {
    if (int c = otaSemVerCompare(a.version, b.version); c != 0) return c > 0;
    if (a.isPartial != b.isPartial) return !a.isPartial;
    return a.modifiedAt > b.modifiedAt;
  });
  return rows;
}

Result<std::string> fileSHA256(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return fail(std::strerror(errno));
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  // Reads 64 KiB at a time, so memory use does not grow with the package.
  std::vector<char> buf(1 << 16);
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), f.get())) EVP_DigestUpdate(ctx.get(), buf.data(), n);
  // fread returns 0 at the end and on an error alike; without this test the digest of a half-read
  // file would pass as the whole file's.
  if (std::ferror(f.get())) return fail(std::strerror(errno));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  return hexLower(md, len);
}

std::pair<bool, std::string> verifyOTAFileSHA256(const std::string& path, std::string_view expected) {
  auto digest = fileSHA256(path);
  if (!digest) return {false, ""};
  // With no expected digest every readable file matches. The digest is returned on a mismatch too.
  return {expected.empty() || equalFoldAscii(*digest, expected), *digest};
}

}  // namespace vt::services
