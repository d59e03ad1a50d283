/*
 * Turns the raw title and body of an announcement form into what is stored, or into a validation
 * error. The title becomes plain text, while the body stays HTML and is stripped only in a copy
 * used to test for text.
 */
#include "services/announcements/announcement_input.h"

#include <re2/re2.h>

#include "platform/base/utf8.h"
#include "platform/markdown/html_fragment.h"
#include "services/markdown/markdown.h"

namespace vt::services {

namespace {

const RE2& tagRe() {
  // Compiled once, on first use. At least one character must stand between the brackets, so an
  // empty pair is left alone.
  static const RE2 re("<[^>]+>");
  return re;
}

}  // namespace

Result<std::string> normalizeAnnouncementTitle(std::string_view title) {
  std::string text(utf8::trimSpace(title));
  RE2::GlobalReplace(&text, tagRe(), "");
  text = markdown::decodeHtmlEntities(text);
  // Trimmed a second time because removed tags and decoded references can leave spaces at the
  // ends.
  std::string_view t = utf8::truncateRunes(utf8::trimSpace(text), kAnnouncementTitleMaxRunes);
  if (t.empty()) return failInvalid("标题不能为空");
  return std::string(t);
}

Result<std::string> normalizeAnnouncementBody(std::string_view body) {
  std::string html = SanitizePublicPageHTML(body).html;
  // The limit counts bytes after sanitising, so markup the sanitiser drops does not count.
  if (html.size() > kAnnouncementBodyMaxBytes) return failInvalid("正文过长");
  // An image alone is not an announcement: some text must remain once the markup is gone.
  std::string text = html;
  RE2::GlobalReplace(&text, tagRe(), " ");
  if (utf8::trimSpace(text).empty()) return failInvalid("正文不能为空");
  return html;
}

}  // namespace vt::services
