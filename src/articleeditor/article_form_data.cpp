/*
 * Builds the view the article editor is rendered from, in two layers. buildArticleSubmitPage sets
 * the upload and file-host limits, then adds the stored article with its tags, cover and file
 * panel. After a refused save, overlayArticleSubmitPOST lays the posted values over that and
 * refreshes the previews to match them. The overlay uses the editID the builder has set, so it
 * must run second. A failed read of the article, tags, cover or panel rows is returned as an
 * error, not shown as a half-filled form.
 */
#include "articleeditor/article_form_data.h"

#include <algorithm>
#include <chrono>

#include "core/refs/public_ref.h"
#include "core/session/request_context.h"
#include "core/settings/site_settings.h"
#include "db/convert.h"
#include "db/kept/request_authorization.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "services/ai/ai_providers.h"
#include "services/filehost/article_attachments.h"
#include "services/filehost/drelmo_settings.h"
#include "services/outside_calls/outside_calls.h"
#include "services/records/article_records.h"
#include "services/storage/r2_settings.h"
#include "services/tags/tag_parse.h"
#include "services/tags/tag_relations.h"
#include "stores/articles/article_files.h"
#include "stores/articles/article_reads.h"

namespace vt::articleeditor {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;
using namespace vt::net;

namespace {

// The editor page waits at most this long for the file host while it fills the file panel.
constexpr auto kPanelDeadline = std::chrono::seconds(20);

// The separator is added only once something has been written, so {4, 7, 9} gives "4,7,9" and an
// empty list gives an empty string.
std::string joinIDs(const std::vector<int64_t>& ids) {
  std::string out;
  for (int64_t id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
  return out;
}

// A host that is busy or hangs leaves the panel with the links stored with each row, and so does
// access the database no longer grants: the host is asked for the member only on confirmed access.
Status fillAttachmentPreview(ArticleSubmitPageView& page, SqlRunner& db, OutsideCallPlaces& places,
                             const Config* config, int64_t userID, int64_t articleID) {
  // Declared outside the condition because the row lookup below takes a pointer to it; when it
  // stays empty, the lookup gets null in its place.
  std::optional<CallContext> hostCall;
  if (confirmKeptAccess(db))
    hostCall = places.requestCall(OutsideService::FileHost, memberCaller(userID), kPanelDeadline);
  auto rows =
      articleAttachmentPreviewRows(db, hostCall ? &*hostCall : nullptr, userID, articleID, config && config->app.debug);
  if (!rows) return std::unexpected(rows.error());
  page.attachmentPreview = std::move(*rows);
  return {};
}

// Only a posted "1" means HTML. A missing or unknown value falls back to Markdown, the same rule
// the save's validation applies, so the form shown again has the format the save would have used.
int64_t postedFormat(const http::Request& req) {
  return utf8::trimmedCopy(req.form().get("content_format")) == "1" ? stores::kArticleFormatHTML
                                                                    : stores::kArticleFormatMarkdown;
}

// The cover's preview, when the cover is the user's.
Status fillArticleCoverPreview(ArticleSubmitPageView& page, SqlRunner& db, const Config* config, int64_t userID,
                               int64_t coverID) {
  // Cleared first, so that after a refused save the stored cover's preview does not linger when
  // the posted cover is none or is not found for this user.
  page.coverPreview.reset();
  if (userID <= 0 || coverID <= 0) return {};
  auto file = stores::findCoverFileOfUser(db, coverID, userID);
  if (!file) return std::unexpected(file.error());
  if (!*file) return {};
  // Slashes at the joint are stripped from both sides and one is put back: base "host/files//" and
  // key "/a/b.png" give "host/files/a/b.png".
  std::string base = effectiveR2PublicURL(db, config && config->r2 ? config->r2->publicURL : "");
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string keyText = utf8::trimmedCopy((*file)->objectKey);
  std::string_view key = keyText;
  while (!key.empty() && key.front() == '/') key.remove_prefix(1);
  const bool ready = lowerAsciiTrimmed((*file)->status) == "ready";
  // A file that is not ready, or that lacks a base or a key, still gets a preview with its id but
  // with an empty URL, so the choice of cover is not lost.
  page.coverPreview = CoverPreviewView{
      .fileID = coverID, .url = !base.empty() && ready && !key.empty() ? base + "/" + std::string(key) : std::string()};
  return {};
}

// The file panel's rows and the ids it had chosen.
Status restoreArticleSubmitAttachFields(ArticleSubmitPageView& page, SqlRunner& db, OutsideCallPlaces& places,
                                        const Config* config, int64_t userID, int64_t articleID) {
  if (userID <= 0) return {};
  if (auto filled = fillAttachmentPreview(page, db, places, config, userID, articleID); !filled) return filled;
  // The last argument separates the two lists: false reads the panel's rows, true those offered
  // for download.
  auto panel = articleHostFileIDs(db, userID, articleID, false);
  auto offered = articleHostFileIDs(db, userID, articleID, true);
  if (!panel) return std::unexpected(panel.error());
  if (!offered) return std::unexpected(offered.error());
  // An empty list leaves the field as it stands instead of overwriting it.
  if (!panel->empty()) page.restorePanelFileIDs = joinIDs(*panel);
  if (!offered->empty()) page.restoreAttachmentIDs = joinIDs(*offered);
  return {};
}

}  // namespace

Result<ArticleSubmitPageView> buildArticleSubmitPage(const Config* config, const SessionUser& user, SqlRunner& db,
                                                     OutsideCallPlaces& places, int64_t articleID,
                                                     std::string_view code) {
  std::optional<R2Config> r2 = effectiveR2Config(db, config);
  auto drelmo = effectiveDrelmoConfig(db);
  // Without storage settings uploading is off and the default screenshot limit is shown. The file
  // host's byte limit is shown in whole megabytes, rounded down but never below 1: 10485760 bytes
  // give 10, 500000 give 1, and no file host gives 32.
  ArticleSubmitPageView page{
      .aiAssistOn = submitAIAssistAvailable(db),
      .uploadOn = r2.has_value(),
      .shotMaxMB = r2 && r2->maxScreenshotMB > 0 ? r2->maxScreenshotMB : kDefaultMaxScreenshotMB,
      .editID = articleID,
      .drelmoOn = drelmo.has_value(),
      .drelmoMaxMB = drelmo ? std::max<int64_t>(1, drelmo->MaxBytes / 1048576) : int64_t{32},
      .drelmoHomeURL = drelmo ? drelmo->BaseURL : std::string(kDrelmoDefaultHomeURL),
      .errorCode = std::string(utf8::trimSpace(code)),
  };
  // A new article has no row to prefill from, so only the file panel is filled, with article id 0.
  if (articleID <= 0) {
    if (auto restored = restoreArticleSubmitAttachFields(page, db, places, config, user.ID, 0); !restored) {
      return std::unexpected(restored.error());
    }
    return page;
  }
  // A failed encoding is not fatal: editRef keeps its default and the page is still built.
  if (auto ref = encodePublicRef(RefKind::Article, articleID, refSecretOf(config))) page.editRef = *ref;
  auto found = stores::findAuthorArticle(db, articleID, user.ID);
  if (!found) return std::unexpected(found.error());
  // An article that is not found or may no longer be edited leaves the page without a prefill, and
  // this is no error. The page handler redirects such requests beforehand, so on that path this
  // catches a change between the two reads.
  if (!*found || !articleEditableByAuthor((*found)->status)) return page;
  const stores::ArticleRecord& article = **found;
  auto tags = LoadArticleTags(db, articleID);
  if (!tags) return std::unexpected(tags.error());
  const int64_t coverID = article.coverFileID;
  page.prefill = ArticlePrefillView{
      .title = article.title,
      .summary = article.summary,
      .contentRaw = article.contentRaw,
      .contentFormat = article.contentFormat,
      .coverFileID = coverID,
      .tagsComma = JoinTagsCommaForForm(*tags),
      .status = static_cast<int64_t>(article.status),
  };
  page.prefillCoverFileID = coverID;
  if (auto cover = fillArticleCoverPreview(page, db, config, user.ID, coverID); !cover) {
    return std::unexpected(cover.error());
  }
  if (auto restored = restoreArticleSubmitAttachFields(page, db, places, config, user.ID, articleID); !restored) {
    return std::unexpected(restored.error());
  }
  return page;
}

Status overlayArticleSubmitPOST(ArticleSubmitPageView& page, const http::Request& req, SqlRunner& db,
                                OutsideCallPlaces& places, const Config* config, int64_t userID) {
  const http::Values& form = req.form();
  const int64_t coverID = parseInt64Clamped(utf8::trimmedCopy(form.get("cover_file_id")));
  // A new article has no prefill yet, so one is created. An existing one is reused, which keeps
  // the stored status, a value the form does not post.
  ArticlePrefillView& prefill = page.prefill ? *page.prefill : page.prefill.emplace();
  prefill.title = form.get("title");
  prefill.summary = form.get("summary");
  prefill.contentRaw = form.get("content_body");
  prefill.contentFormat = postedFormat(req);
  prefill.tagsComma = form.get("tags");
  prefill.coverFileID = coverID;
  page.prefillCoverFileID = coverID;
  const std::string agree = form.get("agree_terms");
  page.restoreAgreeTerms = agree == "on" || agree == "1";
  const std::string attachmentIDs = form.get("attachment_file_ids");
  const std::string panelIDs = form.get("drelmo_panel_file_ids");
  page.restoreAttachmentIDs = attachmentIDs;
  page.restorePanelFileIDs = panelIDs;
  if (auto cover = fillArticleCoverPreview(page, db, config, userID, coverID); !cover) return cover;
  // When either list was posted, both posted lists stand and only the preview rows are read again.
  // When both are blank, the lists are taken from the stored rows along with the preview.
  if (!utf8::trimSpace(attachmentIDs).empty() || !utf8::trimSpace(panelIDs).empty()) {
    return fillAttachmentPreview(page, db, places, config, userID, page.editID);
  }
  return restoreArticleSubmitAttachFields(page, db, places, config, userID, page.editID);
}

}  // namespace vt::articleeditor
