#pragma once
// The GDPR and CCPA sections of the privacy page: their HTML, their removal, and the cleaning
// of the administrator's section bodies.
#include <string>
#include <string_view>

namespace vt::core {

// Drops script-like elements' tags, inline handlers and javascript: addresses; trimmed.
std::string sanitizeComplianceHTML(std::string_view html);

// The "data-rights" and "ccpa" sections, or empty text when not enabled. Titles are escaped,
// bodies go in as they are (they were sanitised when saved).
std::string BuildCompliancePrivacySectionsHTML(bool enabled, std::string_view gdprTitle, std::string_view gdprBody,
                                               std::string_view ccpaTitle, std::string_view ccpaBody);

// The HTML without those two sections, trimmed.
std::string StripCompliancePrivacySections(std::string_view html);

}  // namespace vt::core
