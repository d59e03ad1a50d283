/*
 * Turns a stored item card into the map of texts, links and numbers that list templates show.
 * itemCardValues drives the work: it picks labels for the locale, builds filter links from slugs,
 * and pairs comma-separated names and slugs into chips. The helpers keep no state and depend on
 * their arguments and the translation tables. Missing data does not fail a card; it gives an empty
 * text, an empty link or a fallback label.
 */
#include "catalogue/item_card.h"

#include "catalogue/browse_paths.h"
#include "catalogue/query_links.h"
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

using namespace vt::services;
using namespace vt::core;

namespace {

std::string label(std::string_view locale, std::string_view key) { return TLocale(locale, key); }

// Category names in the visitor's language: on English pages the English names, which fall back
// to the Chinese one entry by entry.
const std::string& categoryNames(std::string_view locale, const std::string& chinese, const std::string& english) {
  // The result refers to one of the two arguments, so both must outlive its use. The English list
  // is taken when it is not empty, otherwise the Chinese one stands in for it.
  return NormalizeLocale(locale) == "en" && !english.empty() ? english : chinese;
}

// Chips pair names and slugs by position after blank entries are dropped from each list.
List chips(const std::string& names, const std::string& slugs, std::string_view queryKey) {
  List out;
  if (utf8::trimSpace(names).empty()) return out;
  std::vector<std::string> nameList = browseSplitTrimCSV(names);
  std::vector<std::string> slugList = browseSplitTrimCSV(slugs);
  // A name without a slug at its position still gets a chip, but with no link and no translation.
  // Names "A,B,C" with slugs "a,b" give linked chips for A and B and a plain one for C. Slugs
  // beyond the last name are ignored.
  for (size_t m = 0; m < nameList.size(); ++m) {
    std::string url = m < slugList.size() ? browseFilterQueryLink(queryKey, slugList[m]) : "";
    std::string name = m < slugList.size() ? seededName("dict", slugList[m], nameList[m]) : nameList[m];
    out.push_back(Map{{"Name", std::move(name)}, {"URL", std::move(url)}});
  }
  return out;
}

List tagLinks(const stores::ItemCard& card) {
  List out;
  PipeTags pairs = SplitTagsPipe(card.tagTexts, card.tagKeys);
  for (const Value& pair : pairs.rows) {
    std::string key(utf8::trimSpace(pair["Key"].asString()));
    // The link is made from the key, so a pair without one is dropped, while a pair without a text
    // shows its key instead.
    if (key.empty()) continue;
    std::string tag(utf8::trimSpace(pair["Tag"].asString()));
    if (tag.empty()) tag = key;
    // Escaping keeps a key with "&" or a space inside the one tag parameter.
    std::string url = std::string(kBrowsePath) + "?tag=" + http::queryEscape(key);
    out.push_back(Map{{"Tag", std::move(tag)}, {"Key", key}, {"URL", std::move(url)}});
  }
  return out;
}

}  // namespace

// For type 1, a code kind other than 1 counts as system, so kind 0 still gets a label.
// codeKindLabel is stricter and returns an empty text for kind 0.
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

// The category name comes first, unless it is hidden or blank. Then type 1 falls back to its code
// kind and each other type to the software label, even a type such as 3 for which
// publicResourceKindLabel returns nothing.
std::string browseCornerLabel(const stores::ItemCard& card, bool hideCategory, std::string_view locale) {
  if (!hideCategory) {
    std::string category(utf8::trimmedCopy(categoryNames(locale, card.firstCategoryName, card.firstCategoryNameEn)));
    if (!category.empty()) return category;
  }
  if (card.itemType == 1) return publicResourceKindLabel(1, card.codeKind, locale);
  return label(locale, "item_type_software");
}

// Values outside 1 to 5, including 0, read as the unknown licence.
std::string browseLicenseLabel(int64_t licenseType, std::string_view locale) {
  switch (licenseType) {
    case 1:
      return label(locale, "license_share");
    case 2:
      return label(locale, "license_os");
    case 3:
      return label(locale, "license_trial");
    case 4:
      return label(locale, "license_free");
    case 5:
      return label(locale, "license_commercial");
    default:
      return label(locale, "license_unknown");
  }
}

std::string browseListThumbURL(std::string_view base, std::string_view key) {
  base = utf8::trimSpace(base);
  key = utf8::trimSpace(key);
  // Blankness is tested before the slashes are stripped, so a base of "/" is accepted and gives a
  // root-relative address: "/" with "a.png" becomes "/a.png".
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
    // The last part has no comma after it, so the loop must end here. npos + 1 wraps to 0, and
    // removing a prefix of length 0 would repeat the same part forever.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

std::string itemDetailURL(int64_t id, std::string_view refSecret) {
  auto ref = encodePublicRef(RefKind::Item, id, refSecret);
  return ref ? "/soft/" + *ref : "#";
}

Map itemCardValues(const stores::ItemCard& card, bool showFilters, std::string_view publicBase, std::string_view locale,
                   std::string_view refSecret) {
  const int64_t itemType = card.itemType;
  std::string typeLabel = publicResourceKindLabel(itemType, card.codeKind, locale);

  std::string corner = browseCornerLabel(card, !showFilters, locale);
  // A corner that repeats the type label is cleared so the card does not say the same thing twice.
  // With showFilters off this happens to each card of type 1 or 2, because browseCornerLabel then
  // returns the type label itself.
  if (utf8::trimSpace(corner) == utf8::trimSpace(typeLabel)) corner.clear();
  std::string firstCatSlug = utf8::trimmedCopy(card.firstCategorySlug);
  // The link depends on the type and the slug alone, so it can be set while the corner text is
  // empty.
  std::string cornerURL = itemType == 2 && !firstCatSlug.empty() ? browseFilterQueryLink("category", firstCatSlug) : "";

  std::string langName = utf8::trimmedCopy(card.langName);
  std::string langNameEN = utf8::trimmedCopy(card.langNameEn);
  if (NormalizeLocale(locale) == "en" && !langNameEN.empty()) langName = langNameEN;
  std::string langSlug = utf8::trimmedCopy(card.langSlug);
  std::string langURL;
  // The slug is preferred for the link and the numeric id is the fallback: language 12 with a name
  // but no slug gives the lang value 12. Without a slug, id and name must both be present.
  if (!langSlug.empty()) {
    langURL = browseFilterQueryLink("lang", langSlug);
  } else if (card.mainLangID > 0 && !langName.empty()) {
    langURL = browseFilterQueryLink("lang", std::to_string(card.mainLangID));
  }

  std::string detailURL = itemDetailURL(card.id, refSecret);
  // This refers into the card, which has to live until the map is built.
  const std::string& categories = categoryNames(locale, card.categoryNames, card.categoryNamesEn);
  // With showFilters off the two CSV texts are blank, while the chips are built either way. The
  // price text is cents divided by 100, so 1999 shows as "19.99". The type link passes
  // kBrowsePath.data() to a %s, so that constant must be null-terminated.
  return Map{
      {"ID", card.id},
      {"Title", utf8::trimmedCopy(card.title)},
      {"Version", utf8::trimmedCopy(card.version)},
      {"ThumbURL", browseListThumbURL(publicBase, card.thumbKey)},
      {"CornerLabel", std::move(corner)},
      {"CornerFilterURL", std::move(cornerURL)},
      {"Intro", ItemIntroBrowseSnippet(card.intro, 180)},
      {"ItemType", itemType},
      {"ItemTypeLabel", std::move(typeLabel)},
      {"ItemTypeFilterURL",
       itemType == 1 || itemType == 2 ? strf("%s?type=%d", kBrowsePath.data(), static_cast<int>(itemType)) : ""},
      {"CodeKindLabel", codeKindLabel(card.codeKind, locale)},
      {"LangName", std::move(langName)},
      {"LangFilterURL", std::move(langURL)},
      {"DbsCSV", showFilters ? utf8::trimmedCopy(card.databaseNames) : ""},
      {"CatsCSV", showFilters ? std::string(utf8::trimSpace(categories)) : ""},
      {"CatChips", chips(categories, card.categorySlugs, "category")},
      {"DbChips", chips(card.databaseNames, card.databaseSlugs, "db")},
      {"Tags", tagLinks(card)},
      {"PublishedAt", card.publishedAt},
      {"DownloadCount", card.downloadCount},
      {"LikeCount", card.likeCount},
      {"DislikeCount", card.dislikeCount},
      {"LicenseLabel", browseLicenseLabel(card.licenseType, locale)},
      {"IsPaid", card.accessMode == 1},
      {"PriceCents", card.priceCents},
      {"PriceYuan", strf("%.2f", static_cast<double>(card.priceCents) / 100.0)},
      {"DetailURL", detailURL},
      {"ScreensAnchorURL", detailURL + "#screens"},
  };
}

}  // namespace vt::catalogue
