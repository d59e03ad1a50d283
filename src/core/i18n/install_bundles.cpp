/*
 * Finds and reads the install wizard's texts by language folder. Requested codes pass through
 * InstallLangFolder, and the resulting name counts only if ListInstallLanguages finds an
 * install.json under it. ResolveInstallLang and LoadInstallBundle both rest on that check, and
 * InstallTr turns a failed load into the caller's fallback text. The directory is listed afresh
 * for each check, while parsed bundles stay in a process-wide cache behind a shared mutex.
 */
#include "core/i18n/install_bundles.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "core/brand/brand_texts.h"
#include "core/i18n/locale_code.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kInstallLangCookieMaxAge = 31536000;

struct BundleCache {
  std::shared_mutex mu;
  // Keyed by the bundle's path, so that a changed language directory never serves stale texts.
  std::unordered_map<std::string, std::shared_ptr<const InstallBundle>> bundles;
};

BundleCache& cache() {
  static BundleCache c;
  return c;
}

fs::path bundlePath(const std::string& folder) { return LanguageDir() / folder / "install.json"; }

bool fileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

// The alias list is shorter than NormalizeLocale's: zh-tw keeps its own name here. Refusing a
// leading dot also rules out "..", and a blank code gives an empty name just like the refused
// ones.
std::string InstallLangFolder(std::string_view code) {
  std::string folder = lowerAsciiTrimmed(code);
  if (folder == "zh" || folder == "zh_cn" || folder == "zh-hans") return "zh-cn";
  if (folder == "en-gb" || folder == "en-us" || folder == "en_us") return "en";
  if (folder.starts_with('.')) return {};
  for (unsigned char c : folder) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return {};
  }
  return folder;
}

std::vector<std::string> ListInstallLanguages() {
  std::vector<std::string> folders;
  std::error_code ec;
  fs::directory_iterator it(LanguageDir(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeErr;
    if (!it->is_directory(typeErr)) continue;
    std::string folder = InstallLangFolder(it->path().filename().string());
    if (folder.empty() || std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    // The test uses the normalised name, not the one found: a directory en-us counts as en, and
    // only when en/install.json exists.
    if (!fileExists(bundlePath(folder).string())) continue;
    folders.push_back(std::move(folder));
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

bool isInstallLanguage(std::string_view code) {
  std::string folder = InstallLangFolder(code);
  if (folder.empty()) return false;
  auto all = ListInstallLanguages();
  return std::find(all.begin(), all.end(), folder) != all.end();
}

std::string ResolveInstallLang(const http::Request& req) {
  std::vector<std::string> candidates;
  if (auto query = req.query().all("lang"); !query.empty()) candidates.push_back(query.front());
  if (auto cookie = req.cookie(kInstallLangCookie)) candidates.push_back(*cookie);
  candidates.push_back(GetDefaultLocale());
  for (const std::string& candidate : candidates) {
    // With lang=xx and the cookie EN-US, xx is passed over if it has no bundle, and en is returned
    // if it has one.
    if (isInstallLanguage(candidate)) return InstallLangFolder(candidate);
  }
  auto all = ListInstallLanguages();
  // When nothing is listed, zh-cn has no bundle behind it either, and InstallTr answers with its
  // fallback texts.
  return all.empty() ? std::string("zh-cn") : all.front();
}

void SetInstallLangCookie(http::Response* res, std::string_view code) {
  if (!res || !isInstallLanguage(code)) return;
  http::Cookie cookie;
  cookie.name = std::string(kInstallLangCookie);
  // The folder name is stored, not the received text, so EN-us is kept as en.
  cookie.value = InstallLangFolder(code);
  cookie.path = "/";
  cookie.maxAge = kInstallLangCookieMaxAge;
  cookie.sameSite = http::SameSite::Lax;
  res->setCookie(cookie);
}

Result<std::shared_ptr<const InstallBundle>> LoadInstallBundle(std::string_view code) {
  std::string folder = InstallLangFolder(code);
  if (!isInstallLanguage(folder)) {
    auto all = ListInstallLanguages();
    if (all.empty()) return fail("file does not exist");
    folder = all.front();
  }
  std::string path = bundlePath(folder).string();
  {
    std::shared_lock lock(cache().mu);
    if (auto it = cache().bundles.find(path); it != cache().bundles.end()) return it->second;
  }
  // Parsed without the lock, so a slow read does not hold up other readers. Two threads may load
  // the same file; the later entry replaces the earlier one, which lives on for those who hold it.
  // Failures are not stored, so the next call tries again.
  auto loaded = loadJSONMap(path);
  if (!loaded) return std::unexpected(loaded.error());
  auto bundle = std::make_shared<const InstallBundle>(std::move(*loaded));
  std::unique_lock lock(cache().mu);
  cache().bundles[path] = bundle;
  return bundle;
}

std::string InstallTr(std::string_view code, std::string_view key, std::string_view fallback) {
  auto bundle = LoadInstallBundle(code);
  if (!bundle) return std::string(fallback);
  auto it = (*bundle)->find(key);
  if (it == (*bundle)->end()) return std::string(fallback);
  std::string_view text = utf8::trimSpace(it->second);
  return text.empty() ? std::string(fallback) : std::string(text);
}

std::string InstallAgreementPath(std::string_view code) {
  std::string folder = InstallLangFolder(code);
  std::string product = lowerAsciiTrimmed(GetProductCode());
  // The product's variant comes before the language: for folder en with only
  // product_agreement_quenmira.md present, that file is chosen over product_agreement_en.md. The
  // last path is returned without a check that it exists.
  if (product.find("qu") != std::string::npos || product == "quenmira") {
    if (folder == "en" && fileExists("./install/product_agreement_quenmira_en.md")) {
      return "./install/product_agreement_quenmira_en.md";
    }
    if (fileExists("./install/product_agreement_quenmira.md")) return "./install/product_agreement_quenmira.md";
  }
  if (folder == "en" && fileExists("./install/product_agreement_en.md")) return "./install/product_agreement_en.md";
  return "./install/product_agreement.md";
}

}  // namespace vt::core
