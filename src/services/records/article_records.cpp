/*
 * Maps article status and format codes to labels, builds list cards and renders and checks bodies.
 * Validation goes through the same articleRenderContent that produces the displayed HTML, so the
 * length is judged on what readers will see. Labels pass through T, while the body errors are
 * short codes left for the caller to word.
 */
#include "services/records/article_records.h"

#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "platform/base/utf8.h"
#include "services/markdown/markdown.h"
#include "services/storage/r2_public_url.h"

namespace vt::services {

using namespace vt::core;

namespace {

using stores::ArticleStatus;

}  // namespace

bool articleEditableByAuthor(ArticleStatus status) {
  return status == ArticleStatus::Draft || status == ArticleStatus::Published || status == ArticleStatus::Rejected;
}

bool articleDeletableByAuthor(ArticleStatus status) {
  return status == ArticleStatus::Draft || status == ArticleStatus::Pending;
}

std::string_view articleStatusLabelKey(int64_t status) {
  // Has no default, so a code outside the enum drops to the unknown label below, and compilers can
  // warn when a new status lacks a case.
  switch (static_cast<ArticleStatus>(status)) {
    case ArticleStatus::Draft:
      return "article_status_draft";
    case ArticleStatus::Pending:
      return "article_status_pending";
    case ArticleStatus::Published:
      return "article_status_published";
    case ArticleStatus::Rejected:
      return "article_status_rejected";
    case ArticleStatus::Offline:
      return "article_status_offline";
    case ArticleStatus::Deleted:
      return "article_status_deleted";
  }
  return "article_status_unknown";
}

std::string articleStatusLabel(ArticleStatus status) { return T(articleStatusLabelKey(static_cast<int64_t>(status))); }

std::string articleFormatLabel(int64_t format) {
  return T(articleIsMarkdown(format) ? "article_format_markdown" : "article_format_html");
}

Map articleCardData(const stores::ArticleEntry& entry, std::string_view publicBase, std::string_view refSecret) {
  const stores::ArticleRecord& a = entry.article;
  // A failed or empty reference does not fail the card: its DetailURL becomes "#" and the other
  // fields are still filled.
  auto ref = encodePublicRef(RefKind::Article, a.id, refSecret);
  return Map{{"ID", a.id},
             {"Title", a.title},
             {"Summary", a.summary},
             {"PublishedAt", a.publishedAt},
             {"ViewCount", a.viewCount},
             {"LikeCount", a.likeCount},
             {"IsRecommend", a.recommended},
             {"ThumbURL", buildR2PublicObjectURL(publicBase, entry.coverKey)},
             {"Author", entry.author},
             {"DetailURL", ref && !ref->empty() ? "/article/" + *ref : "#"}};
}

// Kept by text: a save checks and stores the same body, and every view of the article shows it.
TrustedHtml articleRenderContent(int64_t format, std::string_view raw) {
  // Trimmed before the lookup by text, so bodies that differ only in outer blanks share one kept
  // rendering.
  std::string_view body = utf8::trimSpace(raw);
  if (body.empty()) return {};
  return articleIsMarkdown(format) ? KeptItemDetailMarkdown(body) : KeptUserHTML(body);
}

Status articleValidateBody(int64_t format, std::string_view body) {
  std::string_view trimmed = utf8::trimSpace(body);
  if (trimmed.empty()) return fail("body_empty");
  // Counts the text left after rendering, so markup does not help a body reach the minimum: 49
  // code points of text fail however long the source is, 50 pass.
  std::string plain = ItemDetailPlainFromHTML(articleRenderContent(format, trimmed).html, 0);
  if (utf8::runeCount(plain) < kArticleBodyMinRunes) return fail("body_short");
  return {};
}

}  // namespace vt::services
