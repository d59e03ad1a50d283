#include "catalogue/item_card.h"

#include "catalogue/browse_paths.h"
#include "catalogue/query_links.h"
#include "catalogue/row_column.h"
#include "db/convert.h"
#include "core/i18n/catalog.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/seeded_names.h"
#include "core/refs/public_ref.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "services/markdown/markdown.h"
#include "services/tags/tag_parse.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

std::string trimmed(const Value& v) { return utf8::trimmedCopy(toString(v)); }

std::string label(std::string_view locale, std::string_view key) { return TLocale(locale, key); }

// Category names in the visitor's language: on English pages the column whose names fall back
// to the Chinese one row by row, when the row carries it.
std::string categoryNames(const Row& row, std::string_view locale, std::string_view chineseColumn,
                          std::string_view englishColumn) {
  if (NormalizeLocale(locale) == "en") {
    const Value& english = column(row, englishColumn);
    if (!english.isNull()) return toString(english);
  }
  return toString(column(row, chineseColumn));
}

// Chips pair names and slugs by position after blank entries are dropped from each list.
List chips(const Row& row, const std::string& names, std::string_view slugsColumn, std::string_view queryKey) {
  List out;
  if (utf8::trimSpace(names).empty()) return out;
  std::vector<std::string> nameList = browseSplitTrimCSV(names);
  std::vector<std::string> slugList = browseSplitTrimCSV(toString(column(row, slugsColumn)));
  for (size_t m = 0; m < nameList.size(); ++m) {
    std::string url = m < slugList.size() ? browseFilterQueryLink(queryKey, slugList[m]) : "";
    std::string name = m < slugList.size() ? seededName("dict", slugList[m], nameList[m]) : nameList[m];
    out.push_back(Map{{"Name", std::move(name)}, {"URL", std::move(url)}});
  }
  return out;
}

List tagLinks(const Row& row) {
  List out;
  PipeTags pairs = SplitTagsPipe(toString(column(row, "tags_display_pipe")), toString(column(row, "tags_key_pipe")));
  for (const Value& pair : pairs.rows) {
    std::string key(utf8::trimSpace(pair["Key"].asString()));
    if (key.empty()) continue;
    std::string tag(utf8::trimSpace(pair["Tag"].asString()));
    if (tag.empty()) tag = key;
    std::string url = std::string(kBrowsePath) + "?tag=" + http::queryEscape(key);
    out.push_back(Map{{"Tag", std::move(tag)}, {"Key", key}, {"URL", std::move(url)}});
  }
  return out;
}

}  // namespace

std::string publicResourceKindLabel(int64_t itemType, int64_t codeKind, std::string_view locale) {
  if (itemType == 1) return label(locale, codeKind == 1 ? "code_kind_framework" : "code_kind_system");
  if (itemType == 2) return label(locale, "item_type_software");
  return "";
}

std::string codeKindLabel(int64_t codeKind, std::string_view locale) {
  if (codeKind == 1) return label(locale, "code_kind_framework");
  if (codeKind == 2) return label(locale, "code_kind_system");
  return "";
}

std::string browseCornerLabel(const Row& row, bool hideCategory, std::string_view locale) {
  if (!hideCategory) {
    std::string category(utf8::trimmedCopy(categoryNames(row, locale, "first_cat_name", "first_cat_name_en")));
    if (!category.empty()) return category;
  }
  if (toInt64(column(row, "item_type")) == 1) return publicResourceKindLabel(1, toInt64(column(row, "code_kind")), locale);
  return label(locale, "item_type_software");
}

std::string browseLicenseLabel(int64_t licenseType, std::string_view locale) {
  switch (licenseType) {
    case 1: return label(locale, "license_share");
    case 2: return label(locale, "license_os");
    case 3: return label(locale, "license_trial");
    case 4: return label(locale, "license_free");
    case 5: return label(locale, "license_commercial");
    default: return label(locale, "license_unknown");
  }
}

std::string browseListThumbURL(std::string_view base, std::string_view key) {
  base = utf8::trimSpace(base);
  key = utf8::trimSpace(key);
  if (base.empty() || key.empty()) return "";
  while (base.ends_with('/')) base.remove_suffix(1);
  while (key.starts_with('/')) key.remove_prefix(1);
  return std::string(base) + "/" + std::string(key);
}

std::vector<std::string> browseSplitTrimCSV(std::string_view text) {
  std::vector<std::string> out;
  text = utf8::trimSpace(text);
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view part = utf8::trimSpace(text.substr(0, comma));
    if (!part.empty()) out.emplace_back(part);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

std::string itemDetailURL(int64_t id, std::string_view refSecret) {
  auto ref = encodePublicRef(RefKind::Item, id, refSecret);
  return ref ? "/soft/" + *ref : "#";
}

Map browseNormalizeRow(const Row& row, bool showFilters, std::string_view publicBase, std::string_view locale,
                       std::string_view refSecret) {
  int64_t id = toInt64(column(row, "id"));
  int64_t itemType = toInt64(column(row, "item_type"));
  int64_t codeKind = toInt64(column(row, "code_kind"));
  int64_t mainLangID = toInt64(column(row, "main_lang_id"));
  int64_t priceCents = toInt64(column(row, "price_cents"));
  std::string typeLabel = publicResourceKindLabel(itemType, codeKind, locale);

  std::string corner = browseCornerLabel(row, !showFilters, locale);
  if (utf8::trimSpace(corner) == utf8::trimSpace(typeLabel)) corner.clear();
  std::string firstCatSlug = trimmed(column(row, "first_cat_slug"));
  std::string cornerURL = itemType == 2 && !firstCatSlug.empty() ? browseFilterQueryLink("category", firstCatSlug) : "";

  std::string langName = trimmed(column(row, "lang_name"));
  std::string langNameEN = trimmed(column(row, "lang_name_en"));
  if (NormalizeLocale(locale) == "en" && !langNameEN.empty()) langName = langNameEN;
  std::string langSlug = trimmed(column(row, "lang_slug"));
  std::string langURL;
  if (!langSlug.empty()) {
    langURL = browseFilterQueryLink("lang", langSlug);
  } else if (mainLangID > 0 && !langName.empty()) {
    langURL = browseFilterQueryLink("lang", std::to_string(mainLangID));
  }

  std::string detailURL = itemDetailURL(id, refSecret);
  const std::string categories = categoryNames(row, locale, "cats_csv", "cats_en_csv");
  return Map{
      {"ID", id},
      {"Title", trimmed(column(row, "title"))},
      {"Version", trimmed(column(row, "version"))},
      {"ThumbURL", browseListThumbURL(publicBase, toString(column(row, "list_thumb_key")))},
      {"CornerLabel", std::move(corner)},
      {"CornerFilterURL", std::move(cornerURL)},
      {"Intro", ItemIntroBrowseSnippet(toString(column(row, "intro")), 180)},
      {"ItemType", itemType},
      {"ItemTypeLabel", std::move(typeLabel)},
      {"ItemTypeFilterURL", itemType == 1 || itemType == 2 ? strf("%s?type=%d", kBrowsePath.data(), static_cast<int>(itemType)) : ""},
      {"CodeKindLabel", codeKindLabel(codeKind, locale)},
      {"LangName", std::move(langName)},
      {"LangFilterURL", std::move(langURL)},
      {"DbsCSV", showFilters ? trimmed(column(row, "dbs_csv")) : ""},
      {"CatsCSV", showFilters ? std::string(utf8::trimSpace(categories)) : ""},
      {"CatChips", chips(row, categories, "cats_slug_csv", "category")},
      {"DbChips", chips(row, toString(column(row, "dbs_csv")), "dbs_slug_csv", "db")},
      {"Tags", tagLinks(row)},
      {"PublishedAt", toInt64(column(row, "published_at"))},
      {"DownloadCount", toInt64(column(row, "download_count"))},
      {"LikeCount", toInt64(column(row, "like_count"))},
      {"DislikeCount", toInt64(column(row, "dislike_count"))},
      {"LicenseLabel", browseLicenseLabel(toInt64(column(row, "license_type")), locale)},
      {"IsPaid", toInt64(column(row, "access_mode")) == 1},
      {"PriceCents", priceCents},
      {"PriceYuan", strf("%.2f", static_cast<double>(priceCents) / 100.0)},
      {"DetailURL", detailURL},
      {"ScreensAnchorURL", detailURL + "#screens"},
  };
}

}  // namespace vt::catalogue
