/*
 * Keeps the site's GDPR, CCPA and cookie texts in a JSON state file with one in-memory copy for
 * the whole process. The first load fills that copy, and later readers get their own copies of it
 * under a shared lock. A save cleans and checks the form, writes the file, then reloads the copy
 * from it. Page code sees the settings through the footer and cookie view or through the privacy
 * body. The second product variant has the feature switched off: saving is refused and nothing is
 * shown.
 */
#include "core/chrome/compliance_store.h"

#include <mutex>
#include <optional>
#include <shared_mutex>

#include "core/brand/brand_texts.h"
#include "core/chrome/compliance_html.h"
#include "core/chrome/json_fields.h"
#include "core/chrome/state_file.h"
#include "core/config/config_store.h"
#include "core/i18n/catalog.h"
#include "core/i18n/locale_code.h"
#include "platform/base/json_encode.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

constexpr std::size_t kLinkMaxChars = 80;
constexpr std::size_t kTitleMaxChars = 120;
constexpr std::size_t kCookieBodyMaxChars = 960;
// Counted in bytes, while the limits above count characters. A Chinese character usually takes
// three bytes in UTF-8, so about 10,900 of them fit.
constexpr std::size_t kBodyMaxBytes = 32768;

// The lock guards current: shared to read it, exclusive to set or clear it.
struct ComplianceState {
  std::shared_mutex lock;
  std::optional<ComplianceSettings> current;  // empty until first loaded
};

ComplianceState& complianceState() {
  static ComplianceState s;
  return s;
}

std::string settingsPath() { return ResolveUnderConfigDir(kComplianceFile); }

// The settings are shared by every visitor, so the texts come from the fallback locale's pack.
std::string complianceT(std::string_view key, std::string_view builtin) {
  std::string text = utf8::trimmedCopy(TLocale(FallbackLocale(), key));
  // A text equal to its own key counts as missing, so a raw key such as "compliance.gdpr_link" is
  // not shown to visitors.
  return (text.empty() || text == key) ? std::string(builtin) : text;
}

// Works field by field and leaves Enabled alone, so switching the feature on or off never depends
// on the texts.
void fillBlankTexts(ComplianceSettings& s, const ComplianceSettings& d) {
  auto fill = [](std::string& field, const std::string& fallback) {
    if (utf8::trimSpace(field).empty()) field = fallback;
  };
  fill(s.GDPRLink, d.GDPRLink);
  fill(s.GDPRTitle, d.GDPRTitle);
  fill(s.GDPRBody, d.GDPRBody);
  fill(s.CCPALink, d.CCPALink);
  fill(s.CCPATitle, d.CCPATitle);
  fill(s.CCPABody, d.CCPABody);
  fill(s.CookieTitle, d.CookieTitle);
  fill(s.CookieBody, d.CookieBody);
}

Result<ComplianceSettings> parseComplianceFile(std::string_view text) {
  auto obj = json_fields::parseObject(text);
  if (!obj) return std::unexpected(obj.error());
  ComplianceSettings s;
  using json_fields::readString;
  // The braced list runs all the reads, left to right, before the loop starts; the error returned
  // is that of the first failing field in this order.
  for (Status st : {json_fields::readBool(*obj, "enabled", s.Enabled), readString(*obj, "gdpr_link", s.GDPRLink),
                    readString(*obj, "gdpr_title", s.GDPRTitle), readString(*obj, "gdpr_body", s.GDPRBody),
                    readString(*obj, "ccpa_link", s.CCPALink), readString(*obj, "ccpa_title", s.CCPATitle),
                    readString(*obj, "ccpa_body", s.CCPABody), readString(*obj, "cookie_title", s.CookieTitle),
                    readString(*obj, "cookie_body", s.CookieBody)})
    if (!st) return std::unexpected(st.error());
  return s;
}

// Takes no lock itself, so callers must already hold the exclusive one. An unreadable file or a
// single field that fails to parse gives the full defaults; blank texts in a good file are filled
// one by one.
ComplianceSettings loadComplianceFromDisk() {
  ComplianceSettings defaults = defaultComplianceSettings();
  if (IsQuenmira()) return defaults;
  auto text = readStateFile(settingsPath());
  if (!text) return defaults;
  auto parsed = parseComplianceFile(*text);
  if (!parsed) return defaults;
  fillBlankTexts(*parsed, defaults);
  return *parsed;
}

// The keys must match those in parseComplianceFile, or a saved field would not be read back.
std::string encodeComplianceFile(const ComplianceSettings& s) {
  return indentJSON(encodeJSONObject({{"enabled", s.Enabled},
                                      {"gdpr_link", s.GDPRLink},
                                      {"gdpr_title", s.GDPRTitle},
                                      {"gdpr_body", s.GDPRBody},
                                      {"ccpa_link", s.CCPALink},
                                      {"ccpa_title", s.CCPATitle},
                                      {"ccpa_body", s.CCPABody},
                                      {"cookie_title", s.CookieTitle},
                                      {"cookie_body", s.CookieBody}}));
}

Status checkText(std::string_view text, std::size_t maxChars) {
  std::string_view t = utf8::trimSpace(text);
  if (t.empty()) return fail("内容不能为空");
  // Measured after trimming, in characters: a link of 80 Chinese characters passes, one of 81 does
  // not.
  if (utf8::runeCount(t) > maxChars) return fail("内容过长");
  return {};
}

Status checkBody(std::string_view body) {
  std::string_view t = utf8::trimSpace(body);
  if (t.empty()) return fail("正文不能为空");
  if (t.size() > kBodyMaxBytes) return fail("正文过长");
  return {};
}

// All checks run before the loop, and the first failure in form order is the one reported.
Status validate(const ComplianceSettings& s) {
  for (Status st : {checkText(s.GDPRLink, kLinkMaxChars), checkText(s.GDPRTitle, kTitleMaxChars), checkBody(s.GDPRBody),
                    checkText(s.CCPALink, kLinkMaxChars), checkText(s.CCPATitle, kTitleMaxChars), checkBody(s.CCPABody),
                    checkText(s.CookieTitle, kTitleMaxChars), checkText(s.CookieBody, kCookieBodyMaxChars)})
    if (!st) return st;
  return {};
}

}  // namespace

// Links, titles and the cookie text can come from the language pack; the two bodies are fixed
// English HTML. The result is worked out anew on each call.
ComplianceSettings defaultComplianceSettings() {
  ComplianceSettings d;
  d.GDPRLink = complianceT("compliance.gdpr_link", "Data rights & GDPR");
  d.GDPRTitle = complianceT("compliance.gdpr_title", "Your rights (GDPR)");
  d.GDPRBody =
      "<p>You may access or update your profile data. Contact the site operator to request account deletion where "
      "applicable law allows.</p>";
  d.CCPALink = complianceT("compliance.ccpa_link", "California privacy (CCPA)");
  d.CCPATitle = complianceT("compliance.ccpa_title", "California privacy (CCPA)");
  d.CCPABody =
      "<p>We do not sell personal information. California residents may contact us to exercise applicable "
      "rights.</p>";
  d.CookieTitle = complianceT("compliance.cookie_title", "Cookies & privacy");
  d.CookieBody = complianceT("compliance.cookie_body",
                             "We use cookies for login, security, and essential features. You can accept all or use "
                             "only necessary cookies.");
  return d;
}

ComplianceSettings LoadComplianceSettings() {
  ComplianceState& s = complianceState();
  {
    // The usual path: once loaded, readers only share the lock and do not block one another. It is
    // released before the exclusive lock is requested, as a shared_mutex cannot be upgraded.
    std::shared_lock lock(s.lock);
    if (s.current) return *s.current;
  }
  std::unique_lock lock(s.lock);
  // Checked again because another thread may have loaded the settings between the two locks.
  // Defaults used in place of an unreadable file are kept too, so a later change to the file by
  // hand is not seen until a save or a restart.
  if (!s.current) s.current = loadComplianceFromDisk();
  return *s.current;
}

// The values fill the struct by position. Eight of them are text, so swapping two would still
// compile and put them in the wrong fields.
ComplianceSettings ParseComplianceSettingsFromForm(bool enabled, std::string_view gdprLink, std::string_view gdprTitle,
                                                   std::string_view gdprBody, std::string_view ccpaLink,
                                                   std::string_view ccpaTitle, std::string_view ccpaBody,
                                                   std::string_view cookieTitle, std::string_view cookieBody) {
  return ComplianceSettings{enabled,
                            utf8::trimmedCopy(gdprLink),
                            utf8::trimmedCopy(gdprTitle),
                            utf8::trimmedCopy(gdprBody),
                            utf8::trimmedCopy(ccpaLink),
                            utf8::trimmedCopy(ccpaTitle),
                            utf8::trimmedCopy(ccpaBody),
                            utf8::trimmedCopy(cookieTitle),
                            utf8::trimmedCopy(cookieBody)};
}

Status SaveComplianceSettings(bool enabled, std::string_view gdprLink, std::string_view gdprTitle,
                              std::string_view gdprBody, std::string_view ccpaLink, std::string_view ccpaTitle,
                              std::string_view ccpaBody, std::string_view cookieTitle, std::string_view cookieBody) {
  if (IsQuenmira()) return fail("intl compliance is not available on this edition");
  ComplianceSettings next = ParseComplianceSettingsFromForm(enabled, gdprLink, gdprTitle, gdprBody, ccpaLink, ccpaTitle,
                                                            ccpaBody, cookieTitle, cookieBody);
  // Filling comes before validation, so a field left blank on the form returns to its default
  // instead of being refused.
  fillBlankTexts(next, defaultComplianceSettings());
  // Cleaning comes before validation, so the checks see what will be stored. A body of
  // "<script></script>" is not blank when filled, becomes empty here and is then refused.
  next.GDPRBody = sanitizeComplianceHTML(next.GDPRBody);
  next.CCPABody = sanitizeComplianceHTML(next.CCPABody);
  if (auto st = validate(next); !st) return st;

  ComplianceState& s = complianceState();
  // Held across the write and the reload, so two saves cannot interleave and no reader sees the
  // old copy once the new file is in place. A failed write returns early and leaves the current
  // copy as it was.
  std::unique_lock lock(s.lock);
  if (auto st = writeStateFile(settingsPath(), encodeComplianceFile(next), 0644); !st) return st;
  // Reads the file directly: LoadComplianceSettings would lock the same mutex again, which this
  // thread already holds.
  s.current = loadComplianceFromDisk();
  countShownStateSave();
  return {};
}

// One switch governs both the footer links and the cookie notice; when it is off, a default view
// is returned.
CompliancePublicView CompliancePublicViewForTemplate() {
  if (IsQuenmira()) return {};
  ComplianceSettings s = LoadComplianceSettings();
  if (!s.Enabled) return {};
  return CompliancePublicView{true, true, s.GDPRLink, s.CCPALink, s.CookieTitle, s.CookieBody};
}

// Sets all six keys each time, so no value from an earlier view stays in the same map.
void applyCompliancePublicView(Map& page, const CompliancePublicView& view) {
  page["FooterShowCompliance"] = view.FooterShowCompliance;
  page["ShowCookieConsent"] = view.ShowCookieConsent;
  page["ComplianceGDPRLink"] = view.ComplianceGDPRLink;
  page["ComplianceCCPALink"] = view.ComplianceCCPALink;
  page["CookieConsentTitle"] = view.CookieConsentTitle;
  page["CookieConsentBody"] = view.CookieConsentBody;
}

std::string ApplyComplianceToPrivacyBody(std::string_view body) {
  // Stripping comes first, even when the feature is off. Sections already in the stored body thus
  // disappear once it is disabled, and applying this twice does not double them.
  std::string stripped = StripCompliancePrivacySections(body);
  if (IsQuenmira()) return stripped;
  ComplianceSettings s = LoadComplianceSettings();
  if (!s.Enabled) return stripped;
  std::string sections = BuildCompliancePrivacySectionsHTML(true, s.GDPRTitle, s.GDPRBody, s.CCPATitle, s.CCPABody);
  if (sections.empty()) return stripped;
  return stripped.empty() ? sections : stripped + "\n" + sections;
}

// Only empties the copy; the next load reads the file again.
void resetComplianceCacheForTest() {
  std::unique_lock lock(complianceState().lock);
  complianceState().current.reset();
}

}  // namespace vt::core
