/*
 * Turns the configured logos into the flat fields that page templates read. The site logo is
 * settled first, then the user-panel logo when there is a configuration, and the favicon last. The
 * page map is both input and output: SiteName and CurrentPage must already be in it, and the
 * user-panel step copies the LogoForm fields the site step has just written. In both logos one
 * field holds either a picture address or a text, depending on the type, so a refused address has
 * to be cleared before falling back to text.
 */
#include "core/chrome/logo_template.h"

#include "core/chrome/favicon_store.h"
#include "core/chrome/logo_display_size.h"
#include "core/config/logo_fields.h"
#include "core/config/site_texts.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

std::string pageText(const Map& page, std::string_view key) {
  auto it = page.find(key);
  return it == page.end() ? std::string() : it->second.asString();
}

// The site logo with every field normalised; the defaults when no configuration is loaded.
LogoFields siteLogoFields(const Config* config) {
  if (!config) return LogoFields{"text", "", "", std::string(kDefaultLogoIconColor), "square", 28, 16, ""};
  const AppConfig& a = config->app;
  return LogoFields{NormalizeLogoType(a.logoType),           utf8::trimmedCopy(a.logo),
                    NormalizeLogoIcon(a.logoIcon),           NormalizeLogoIconColor(a.logoIconColor),
                    NormalizeLogoIconShape(a.logoIconShape), ClampLogoIconSize(a.logoIconSize),
                    ClampLogoFontSize(a.logoFontSize),       NormalizeLogoTextColor(a.logoTextColor)};
}

}  // namespace

void ApplyLogoToTemplate(Map& page, const Config* config) {
  std::string siteName = utf8::trimmedCopy(pageText(page, "SiteName"));
  // A page without a name of its own, or with a blank one, takes the configured site name.
  if (siteName.empty()) siteName = AppSiteName(config);

  LogoFields logo = siteLogoFields(config);
  std::string url;
  if (logo.type == "image") {
    url = NormalizeLogoImageURL(logo.image);
    if (url.empty()) {
      logo.type = "text";
      // For the text type this field is the text to show, so without clearing it the refused
      // address would appear as the logo's label.
      logo.image.clear();
    }
  }
  bool isText = logo.type == "text";
  std::string logoText = isText ? ResolveDisplayLogoText(logo.image) : siteName;
  // A text logo counts as custom once it has its own text or an icon. An image logo still of that
  // type here has a non-empty url, so it always counts.
  bool custom = isText ? (!utf8::trimSpace(logo.image).empty() || !logo.icon.empty()) : !url.empty();

  page["LogoType"] = logo.type;
  page["LogoURL"] = isText ? std::string() : url;
  // The size the header shows it at, for an uploaded picture (another site's is not fetched).
  if (auto size = isText ? std::nullopt : managedLogoDisplaySize(url)) {
    // Both keys are written only when the size is known; otherwise the page gets neither from
    // here.
    page["LogoWidth"] = size->width;
    page["LogoHeight"] = size->height;
  }
  page["LogoText"] = logoText;
  page["LogoIcon"] = logo.icon;
  page["LogoIconColor"] = logo.iconColor;
  page["LogoIconShape"] = logo.iconShape;
  page["LogoIconSize"] = logo.iconSize;
  page["LogoFontSize"] = logo.fontSize;
  page["LogoTextColor"] = logo.textColor;
  page["LogoCustom"] = custom;
  // Must be set before applyUserLogoToTemplate runs, which falls back to these three when the user
  // panel has no logo of its own.
  page["LogoFormType"] = logo.type;
  page["LogoFormImage"] = isText ? std::string() : url;
  page["LogoFormText"] = logoText;
  page["UserPanelNav"] = pageText(page, "CurrentPage") == "user";

  if (config) applyUserLogoToTemplate(page, *config, siteName);
  applyFaviconToTemplate(page, config);
}

// Writes two sets of fields: the logo to show, from EffectiveUserLogo, and the UserLogoForm
// values, from the stored settings. Call it after the LogoForm fields are in the page.
void applyUserLogoToTemplate(Map& page, const Config& config, std::string_view siteName) {
  const AppConfig& app = config.app;
  LogoFields e = EffectiveUserLogo(app);
  // A separate copy, since it may drop to "text" below while the icon, colours and sizes still
  // come from e.
  std::string type = e.type;
  std::string imageURL;
  if (type == "image") {
    imageURL = NormalizeLogoImageURL(e.image);
    if (imageURL.empty()) {
      // Only a hand-edited file gets here: show the text logo with the default text, as the
      // site logo does, rather than the refused address as text.
      type = "text";
      e.image.clear();
    } else {
      page["UserLogoURL"] = imageURL;
      page["UserLogoText"] = std::string(siteName);
    }
  }
  if (type == "text") {
    page["UserLogoURL"] = "";
    page["UserLogoText"] = ResolveDisplayLogoText(e.image);
  }
  page["UserLogoType"] = type;
  page["UserLogoIcon"] = e.icon;
  page["UserLogoIconColor"] = e.iconColor;
  page["UserLogoIconShape"] = e.iconShape;
  page["UserLogoIconSize"] = e.iconSize;
  page["UserLogoFontSize"] = e.fontSize;
  page["UserLogoTextColor"] = e.textColor;

  bool configured = UserLogoConfigured(app);
  page["UserLogoConfigured"] = configured;
  // The form values start from what is stored rather than from the effective logo. For a text type
  // the stored text goes into both the image and the text field.
  if (configured) {
    std::string formType = NormalizeLogoType(app.userLogoType);
    std::string stored = utf8::trimmedCopy(app.userLogo);
    page["UserLogoFormType"] = formType;
    if (formType == "image") {
      page["UserLogoFormImage"] = NormalizeLogoImageURL(stored);
      page["UserLogoFormText"] = std::string(siteName);
    } else {
      page["UserLogoFormImage"] = stored;
      page["UserLogoFormText"] = stored;
    }
  } else {
    page["UserLogoFormType"] = page["LogoFormType"];
    page["UserLogoFormImage"] = page["LogoFormImage"];
    page["UserLogoFormText"] = page["LogoFormText"];
  }
  // A usable effective picture overrides the form values chosen above, whichever branch set them.
  if (!imageURL.empty()) {
    page["UserLogoFormType"] = "image";
    page["UserLogoFormImage"] = imageURL;
    page["UserLogoFormText"] = std::string(siteName);
  }
}

}  // namespace vt::core
