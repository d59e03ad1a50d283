#pragma once
// The GDPR/CCPA compliance block: its settings file (cache/compliance_settings.json beside the
// configuration file), packaged defaults, validation, the footer's view and the privacy body.
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt::core {

inline constexpr const char* kComplianceFile = "cache/compliance_settings.json";

struct ComplianceSettings {
  bool Enabled = false;
  std::string GDPRLink;
  std::string GDPRTitle;
  std::string GDPRBody;
  std::string CCPALink;
  std::string CCPATitle;
  std::string CCPABody;
  std::string CookieTitle;
  std::string CookieBody;

  bool operator==(const ComplianceSettings&) const = default;
};

// The packaged texts (pack texts of the fallback locale where present), switched off.
ComplianceSettings defaultComplianceSettings();

// A copy of the current settings; the first call loads the file.
ComplianceSettings LoadComplianceSettings();

// Fills blank texts from the defaults, sanitises the bodies, validates, writes the file and
// swaps the in-memory copy. A failure changes neither; the messages are the fixed Chinese texts.
Status SaveComplianceSettings(bool enabled, std::string_view gdprLink, std::string_view gdprTitle,
                              std::string_view gdprBody, std::string_view ccpaLink, std::string_view ccpaTitle,
                              std::string_view ccpaBody, std::string_view cookieTitle, std::string_view cookieBody);

// The back-office form's values, trimmed; no validation.
ComplianceSettings ParseComplianceSettingsFromForm(bool enabled, std::string_view gdprLink, std::string_view gdprTitle,
                                                   std::string_view gdprBody, std::string_view ccpaLink,
                                                   std::string_view ccpaTitle, std::string_view ccpaBody,
                                                   std::string_view cookieTitle, std::string_view cookieBody);

struct CompliancePublicView {
  bool FooterShowCompliance = false;
  bool ShowCookieConsent = false;
  std::string ComplianceGDPRLink;
  std::string ComplianceCCPALink;
  std::string CookieConsentTitle;
  std::string CookieConsentBody;

  bool operator==(const CompliancePublicView&) const = default;
};

// All off in the second variant or while compliance is switched off.
CompliancePublicView CompliancePublicViewForTemplate();
// Writes the six fields of the view into the page data under their own names.
void applyCompliancePublicView(Map& page, const CompliancePublicView& view);

// The privacy page's body with old compliance sections removed and, when enabled, the current
// ones appended.
std::string ApplyComplianceToPrivacyBody(std::string_view body);

// Forgets the in-memory copy so the next read loads the file again (tests).
void resetComplianceCacheForTest();

}  // namespace vt::core
