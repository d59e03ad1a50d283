/*
 * Builds mail pages by joining strings. Small builders render the info table, button, badge and
 * text block; a caller joins their results into a body, and mailLayout wraps that in the page.
 * Styles sit inline on the elements because many mail clients ignore or strip style sheets.
 * Escaping is divided: labels, captions, block text and link targets are escaped here, while the
 * body, table values and a given footer are inserted as they are. Nothing is shared between calls,
 * so the builders can be used in any order.
 */
#include "services/mail/mail_layout.h"

#include "platform/base/html_escape.h"
#include "platform/base/utf8.h"

namespace vt::services {

namespace {

constexpr std::string_view kProductNotice = "此邮件来自 Vantrel 站点系统的自动通知。";

// The last row gets no bottom line. Both styles end with a semicolon because the caller appends
// further declarations directly.
std::string infoCellStyle(bool last) {
  return last ? "padding:12px 0;" : "padding:12px 0;border-bottom:1px solid #e2e8f0;";
}

}  // namespace

// The result is also used inside attributes; those are written with double quotes, so the single
// quote can stay.
std::string escapeHTML(std::string_view text) { return escapeHtml(text, HtmlQuotes::DoubleNamed); }

std::string mailLayout(std::string_view siteName, std::string_view title, std::string_view subtitle,
                       std::string_view bodyHTML, std::string_view footer) {
  std::string site = escapeHTML(siteName);
  // Only an empty footer selects the default; one made of spaces is used as given. The default
  // contains the site name already escaped, while a caller's footer may hold markup and must be
  // escaped beforehand where needed.
  std::string footerText = footer.empty() ? "本邮件由 " + site + " 系统自动发送，请勿直接回复。" : std::string(footer);
  std::string out;
  out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n";
  // The title is escaped here but inserted unchanged in the heading below, so it should be plain
  // program text without markup or entities.
  out += "<title>" + escapeHTML(title) + "</title>\n</head>\n";
  out +=
      "<body style=\"margin:0;padding:0;font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',Roboto,"
      "'Helvetica Neue',Arial,sans-serif;background:#eef2ff;\">\n";
  // The outer table fills the window and centres the inner one, which grows to at most 640 pixels.
  out +=
      "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" style=\"background:#eef2ff;padding:24px 12px;\">"
      "<tr><td align=\"center\">\n";
  out += "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" style=\"max-width:640px;\">\n";
  out +=
      "<tr><td style=\"background:linear-gradient(135deg,#1e40af 0%,#2563eb 100%);border-radius:12px 12px 0 0;"
      "padding:24px 28px;\">\n";
  out += "<div style=\"font-size:13px;color:rgba(255,255,255,0.85);letter-spacing:0.5px;\">" + site + "</div>\n";
  out += "<div style=\"font-size:22px;font-weight:700;color:#fff;margin-top:6px;\">" + std::string(title) + "</div>\n";
  out +=
      "<div style=\"font-size:13px;color:rgba(255,255,255,0.9);margin-top:8px;\">" + std::string(subtitle) + "</div>\n";
  out += "</td></tr>\n";
  out +=
      "<tr><td style=\"background:#fff;padding:28px;border-radius:0 0 12px 12px;"
      "box-shadow:0 8px 24px rgba(30,64,175,0.12);\">\n";
  out += bodyHTML;
  out += "\n</td></tr>\n";
  out += "<tr><td style=\"padding:16px 8px 0;text-align:center;font-size:12px;color:#64748b;line-height:1.6;\">";
  out += footerText + "<br>" + std::string(kProductNotice) + "</td></tr>\n";
  out += "</table>\n</td></tr></table>\n</body>\n</html>\n";
  return out;
}

std::string mailInfoTable(const std::vector<MailInfoRow>& rows) {
  std::string out = "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" style=\"border-collapse:collapse;\">\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // With three rows, index 2 is the last. A single row gets no line, and an empty list yields a
    // table without rows.
    std::string cell = infoCellStyle(i + 1 == rows.size());
    out += "<tr><td style=\"" + cell + "width:120px;font-size:13px;color:#64748b;font-weight:600;\">" +
           escapeHTML(rows[i].label) + "</td>";
    out += "<td style=\"" + cell + "font-size:14px;color:#1e293b;\">" + rows[i].valueHTML + "</td></tr>\n";
  }
  out += "</table>\n";
  return out;
}

std::string mailActionButton(std::string_view label, std::string_view url) {
  // Trimming serves this test only; a link that is not blank is inserted with its spaces.
  // Returning nothing lets callers append the result without checking the link themselves.
  if (utf8::trimSpace(url).empty()) return "";
  return "<div style=\"margin-top:24px;text-align:center;\"><a href=\"" + escapeHTML(url) +
         "\" style=\"display:inline-block;background:linear-gradient(135deg,#1e40af,#2563eb);color:#fff;"
         "text-decoration:none;font-size:14px;font-weight:600;padding:12px 28px;border-radius:8px;\">" +
         escapeHTML(label) + "</a></div>\n";
}

std::string priorityBadgeStyle(std::string_view cssClass) {
  if (cssClass == "danger") return "background:#fee2e2;color:#991b1b;";
  if (cssClass == "warning") return "background:#fef3c7;color:#92400e;";
  if (cssClass == "secondary") return "background:#e2e8f0;color:#475569;";
  // An unknown or empty class gets the blue colours, and so does "Danger" with a capital letter.
  return "background:#dbeafe;color:#1e40af;";
}

std::string mailPriorityBadge(std::string_view label, std::string_view cssClass) {
  return "<span style=\"display:inline-block;padding:4px 12px;border-radius:999px;font-size:12px;font-weight:600;" +
         priorityBadgeStyle(cssClass) + "\">" + escapeHTML(label) + "</span>";
}

std::string mailTextBlock(std::string_view caption, std::string_view text, std::string_view captionStyle) {
  // The caption style goes into the attribute unescaped and must be the program's own text. The
  // caption and text are escaped here, so callers pass them plain; pre-wrap shows the line breaks
  // without needing <br> tags.
  return "<div style=\"" + std::string(captionStyle) + "\">" + escapeHTML(caption) + "</div>\n" +
         "<div style=\"margin-top:20px;background:#f8fafc;border-left:4px solid #2563eb;border-radius:8px;"
         "padding:16px 18px;font-size:14px;color:#334155;line-height:1.7;white-space:pre-wrap;"
         "word-break:break-word;\">" +
         escapeHTML(text) + "</div>\n";
}

}  // namespace vt::services
