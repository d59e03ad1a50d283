/*
 * Fills a page Map in place with the brand texts and the language switcher's values. Both fillers
 * may run on a page that a handler has already filled, so they test what is there before replacing
 * the values a handler may own.
 */
#include "core/view/page_fields.h"

#include <string>

#include "core/brand/brand_texts.h"
#include "core/i18n/locale_options.h"
#include "core/i18n/site_language.h"

namespace vt::core {

void fillBrandFields(Map& page, bool onlyWhenEmpty) {
  auto set = [&](const char* field, const std::string& value) {
    if (!onlyWhenEmpty || page[field].asString().empty()) page[field] = value;
  };
  std::string display = GetProductDisplayName();
  set("ProductName", display);
  set("ProductDisplay", display);
  set("ProductCode", GetProductCode());
  set("BrandTeam", GetBrandTeam());
  set("BrandURL", GetOfficialLinkURL());
  set("ProductDetailURL", GetProductDetailURL());
  set("BrandHost", GetBrandHost());
  set("GeneratorMeta", GetGeneratorMeta());
  set("FooterProduct", display);
  // Left alone when onlyWhenEmpty is set: the text depends on the edition, and fillRenderDefaults
  // fills it after EditionName is settled.
  if (!onlyWhenEmpty) page["CopyrightMeta"] = GetCopyrightMeta("Free");
}

void fillLocaleSwitcher(Map& page) {
  bool allowed = LanguageSwitchAllowed();
  page["LanguageAllowSwitch"] = allowed;
  if (!allowed || !page["AvailableLocales"].asList().empty()) return;
  List options;
  for (const LocaleOption& o : AvailableLocaleOptions()) {
    options.push_back(Map{{"Code", o.Code}, {"LabelKey", o.LabelKey}, {"FlagURL", o.FlagURL}});
  }
  page["AvailableLocales"] = std::move(options);
}

}  // namespace vt::core
