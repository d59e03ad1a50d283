#pragma once
// The common card layout of every mail and its building blocks. Labels, titles, subtitles and
// footers are the program's own texts; anything that came from users must be escaped first.
#include <string>
#include <string_view>
#include <vector>

namespace vt::services {

// "&", "<", ">" and the double quote, in that order; the single quote stays.
std::string escapeHTML(std::string_view text);

// The whole page. A blank footer means the default "sent automatically" footer.
std::string mailLayout(std::string_view siteName, std::string_view title, std::string_view subtitle,
                       std::string_view bodyHTML, std::string_view footer);

struct MailInfoRow {
  std::string label;      // plain text, escaped here
  std::string valueHTML;  // already escaped or built by the caller
};
std::string mailInfoTable(const std::vector<MailInfoRow>& rows);

// Empty when the URL is blank.
std::string mailActionButton(std::string_view label, std::string_view url);

// The colours of a priority badge; the class is compared exactly.
std::string priorityBadgeStyle(std::string_view cssClass);
std::string mailPriorityBadge(std::string_view label, std::string_view cssClass);

inline constexpr std::string_view kMailTextBlockCaptionStyle =
    "margin-top:8px;font-size:13px;color:#64748b;font-weight:600;";
// A caption over a box that keeps the text's line breaks.
std::string mailTextBlock(std::string_view caption, std::string_view text,
                          std::string_view captionStyle = kMailTextBlockCaptionStyle);

}  // namespace vt::services
