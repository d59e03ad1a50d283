#pragma once
// Plausibility tests of a source inquiry's text, its requester limits and its status labels.
#include <cstdint>
#include <string>
#include <string_view>

namespace vt::helpdesk {

// Holds one of the fixed injection or markup fragments (any case), or both "<" and ">".
bool sourceInquiryTextSuspicious(std::string_view text);
// Not suspicious, and holds an "@", a decimal digit or a CJK ideograph.
bool sourceInquiryContactPlausible(std::string_view contact);
// Letters, decimal digits and CJK ideographs.
std::size_t sourceInquiryMeaningfulRunes(std::string_view text);
// Long enough (30 characters for a guest, 10 for a member), with enough meaningful characters
// (12 / 6) making up at least 0.35 of the text, and not suspicious.
bool sourceInquiryDescValid(std::string_view description, bool guest);
// The e-mail address shape a member's contact holding "@" must have (checked lower-cased).
bool sourceInquiryEmailShape(std::string_view contact);

using sourceInquiryRateReason = std::string;
std::string sourceInquiryRateLimitMessage(const sourceInquiryRateReason& reason);

struct InquiryStatusMeta {
  std::string text;
  std::string cssClass;
};
InquiryStatusMeta sourceInquiryStatusMeta(int64_t status);

// The trimmed description, cut to 80 characters followed by "…" when longer.
std::string sourceInquiryPreview(std::string_view description);

}  // namespace vt::helpdesk
