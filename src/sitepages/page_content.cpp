/*
 * Assembles a page's texts from two JSON string maps for each locale and stem: the language file
 * underneath and the administrator's overlay on top. The effective view stays within one locale,
 * while the resolved view also fills blank texts from the fallback locale. Saving and deleting
 * touch only the overlay, so deleting it brings the language file's texts back. Reading, saving
 * and deleting all begin by asking whether the stem may have an overlay.
 */
#include "sitepages/page_content.h"

#include <filesystem>

#include "core/chrome/public_page_stems.h"
#include "core/chrome/state_file.h"
#include "core/i18n/locale_code.h"
#include "platform/base/ascii.h"
#include "platform/base/json_encode.h"
#include "platform/base/utf8.h"

namespace vt::sitepages {

using namespace vt::core;

namespace {

namespace fs = std::filesystem;

// A locale that normalises to nothing turns into the fallback, so the path segment is never empty.
std::string pathLocale(std::string_view locale) {
  std::string code = NormalizeLocale(locale);
  return code.empty() ? FallbackLocale() : code;
}

// Custom stems are lower case on disk whatever case the address used; built-in stems are exact.
std::string fileStem(std::string_view stem) {
  std::string_view t = utf8::trimSpace(stem);
  return IsCustomPublicPageStem(t) ? lowerAscii(t) : std::string(t);
}

PageContent contentOf(const std::string& locale, std::string_view stem) {
  PageContent content = readJSONStringMap(publicPageLanguagePath(locale, stem));
  for (auto& [key, value] : readJSONStringMap(PublicPageOverlayPath(locale, stem))) {
    // An overlay key wins even when its value is blank: an overlay title of "" hides the title
    // from the language file.
    content.insert_or_assign(key, std::move(value));
  }
  // Adds an empty text for each key still absent. ResolvePublicPageContent relies on this when it
  // dereferences find without a check.
  for (std::string_view key : kPublicPageKeys) content.try_emplace(std::string(key));
  return content;
}

std::string valueOf(const PageContent* values, std::string_view key) {
  if (!values) return "";
  auto it = values->find(key);
  return it == values->end() ? "" : utf8::trimmedCopy(it->second);
}

}  // namespace

std::string PublicPageOverlayPath(std::string_view locale, std::string_view stem) {
  return "cache/public_pages/" + pathLocale(locale) + "/" + fileStem(stem) + ".json";
}

std::string publicPageLanguagePath(std::string_view locale, std::string_view stem) {
  return (LanguageDir() / pathLocale(locale) / "public" / (fileStem(stem) + ".json")).string();
}

// A file that cannot be read and one that does not parse both give an empty map, so a broken layer
// simply contributes nothing.
PageContent readJSONStringMap(const std::string& path) {
  auto text = readStateFile(path);
  if (!text) return {};
  auto members = parseJSONStringMap(*text);
  return members ? std::move(*members) : PageContent{};
}

PageContent EffectivePublicPageContent(std::string_view locale, std::string_view stem) {
  if (!IsPublicPageOverlayStem(stem)) return {};
  return contentOf(pathLocale(locale), stem);
}

// Works key by key: with a blank title and a filled body, the title comes from the fallback locale
// and the body stays. A text that is blank in both keeps its own value. Keys outside
// kPublicPageKeys are not filled.
PageContent ResolvePublicPageContent(std::string_view locale, std::string_view stem) {
  if (!IsPublicPageOverlayStem(stem)) return {};
  const std::string code = pathLocale(locale);
  PageContent content = contentOf(code, stem);
  const std::string fallback = FallbackLocale();
  if (code == fallback) return content;
  const PageContent fill = contentOf(fallback, stem);
  for (std::string_view key : kPublicPageKeys) {
    std::string& value = content.find(key)->second;
    if (!utf8::trimSpace(value).empty()) continue;
    std::string other = valueOf(&fill, key);
    if (!other.empty()) value = std::move(other);
  }
  return content;
}

bool PublicPageOverlayConfigured(std::string_view locale, std::string_view stem) {
  if (!IsPublicPageOverlayStem(stem)) return false;
  std::error_code ec;
  auto status = fs::status(PublicPageOverlayPath(locale, stem), ec);
  // A path that cannot be examined counts as not configured, as does a directory of that name.
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

// The title is measured in characters, the body in bytes, both after trimming. One Chinese
// character therefore costs 1 of the title's limit but 3 bytes of the body's in UTF-8. Null values
// count as empty and pass.
Status ValidatePublicPageValues(const PageContent* values) {
  if (utf8::runeCount(valueOf(values, "page.title")) > kPublicPageTitleMaxChars) return fail("标题超过 120 字上限");
  if (valueOf(values, "page.body").size() > kPublicPageBodyMaxBytes) return fail("正文超过 32KB 上限");
  return {};
}

Status SavePublicPageOverlay(std::string_view locale, std::string_view stem, const PageContent* values) {
  if (!IsPublicPageOverlayStem(stem)) return fail("无效的页面标识");
  const std::string code = NormalizeLocale(locale);
  // Unlike the readers, saving does not fall back: an unrecognised locale would otherwise
  // overwrite the fallback locale's texts.
  if (code.empty()) return fail("无效的内容语言");
  if (auto st = ValidatePublicPageValues(values); !st) return st;
  // Members in key order, as the file has always been laid out.
  JSONMembers members;
  // All four keys are written even when values is null or lacks some, and those become "". Since
  // overlay keys win, they blank the language file's texts. Other keys in values are dropped.
  for (std::string_view key : {"page.body", "page.description", "page.keywords", "page.title"}) {
    members.emplace_back(std::string(key), valueOf(values, key));
  }
  return writeStateFile(PublicPageOverlayPath(code, stem), indentJSON(encodeJSONObject(members)), 0644);
}

Status DeletePublicPageOverlay(std::string_view locale, std::string_view stem) {
  if (!IsPublicPageOverlayStem(stem)) return fail("无效的页面标识");
  std::error_code ec;
  fs::remove(PublicPageOverlayPath(locale, stem), ec);
  // An overlay that is already gone counts as success, so deletion can be repeated.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return fail("remove " + PublicPageOverlayPath(locale, stem) + ": " + ec.message());
  }
  return {};
}

}  // namespace vt::sitepages
