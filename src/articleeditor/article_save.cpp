/*
 * Takes the posted editor form through validation, lookups and one transaction, then redirects to
 * the author's article list. A refused form goes through renderRefusedSave, which rebuilds the
 * page, lays the posted values over it and shows a short code. Tags, cover and host files are
 * looked up before the transaction, and the HTML is rendered there too, which keeps that work out
 * of the time the article is locked. The status is read under the lock, because it may have
 * changed since the editor was opened.
 */
#include "articleeditor/article_save.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "articleeditor/article_form_data.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "db/convert.h"
#include "db/transaction.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/filehost/article_attachments.h"
#include "services/records/article_records.h"
#include "services/tags/tag_parse.h"
#include "services/tags/tag_relations.h"
#include "stores/articles/article_files.h"
#include "stores/articles/article_reads.h"
#include "stores/articles/article_writes.h"

namespace vt::articleeditor {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// Both limits count characters, not bytes, after trimming; a title of exactly 120 passes and one
// of 121 is refused.
constexpr std::size_t kTitleMaxRunes = 120;
constexpr std::size_t kSummaryMaxRunes = 500;

// What validate() lets through: trimmed texts, parsed tags and the two id lists. The ids are only
// parsed at this point; chosenHostFiles decides which of them this user may use.
struct ArticleInput {
  std::string title;
  std::string summary;
  std::string body;
  int64_t format = stores::kArticleFormatMarkdown;
  ParsedTags tags;
  bool submit = false;
  std::vector<int64_t> panelFileIDs;       // the file panel's rows the article keeps
  std::vector<int64_t> attachmentFileIDs;  // those of them offered for download
};

// The validated form, or the code to show.
std::variant<ArticleInput, std::string> validate(const http::Request& req) {
  const http::Values& form = req.form();
  ArticleInput in;
  in.title = std::string(utf8::trimmedCopy(form.get("title")));
  in.summary = std::string(utf8::trimmedCopy(form.get("summary")));
  in.body = std::string(utf8::trimmedCopy(form.get("content_body")));
  in.format = utf8::trimmedCopy(form.get("content_format")) == "1" ? stores::kArticleFormatHTML
                                                                   : stores::kArticleFormatMarkdown;
  // The first failing check decides the code, so a form with several mistakes shows them one save
  // at a time.
  if (in.title.empty() || utf8::runeCount(in.title) > kTitleMaxRunes) return std::string("title");
  if (in.summary.empty() || utf8::runeCount(in.summary) > kSummaryMaxRunes) return std::string("summary");
  auto tags = ParseArticleTagsFromComma(utf8::trimmedCopy(form.get("tags")));
  if (!tags) return std::string("tags");
  // Parsing can succeed with no tag in the result. At least one is required, for a draft as well.
  if (tags->keys.empty()) return std::string("tags_req");
  in.tags = std::move(*tags);
  if (utf8::runeCount(in.body) > kArticleBodyMaxRunes) return std::string("body_long");
  PostedIDs panel = parseArticleAttachmentIDs(form.get("drelmo_panel_file_ids"));
  PostedIDs attachments = parseArticleAttachmentIDs(form.get("attachment_file_ids"));
  // A list over the limit refuses the whole save, so no chosen file is dropped without the author
  // noticing.
  if (panel.overLimit || attachments.overLimit) return std::string("files_many");
  in.panelFileIDs = std::move(panel.ids);
  in.attachmentFileIDs = std::move(attachments.ids);
  const std::string action(utf8::trimmedCopy(form.get("action")));
  // The terms and the body's own checks apply only to a submission. A draft may have an empty
  // body, but still needs a title, a summary and a tag, and keeps to the body's maximum length.
  if (action == "submit") {
    in.submit = true;
    if (form.get("agree_terms") != "1") return std::string("terms");
    if (auto st = articleValidateBody(in.format, in.body); !st) {
      // Only "body_short" is passed on as its own code; other refusals of the body share "body".
      return std::string(st.error().message == "body_short" ? "body_short" : "body");
    }
  } else if (action != "draft") {
    return std::string("action");
  }
  return in;
}

// The cover: a ready file of this user, any kind; else none.
Result<std::optional<int64_t>> chosenCover(SqlRunner& db, const http::Request& req, int64_t userID) {
  const int64_t id = parseInt64Clamped(utf8::trimmedCopy(req.form().get("cover_file_id")));
  if (id <= 0) return std::optional<int64_t>();
  auto ready = stores::isReadyFileOfUser(db, id, userID);
  if (!ready) return std::unexpected(ready.error());
  // An unusable cover does not refuse the save: the article is written without one.
  return *ready ? std::optional<int64_t>(id) : std::nullopt;
}

// downloads is drawn from bound, so a file can be offered for download only if the article also
// keeps it.
struct HostFiles {
  std::vector<int64_t> bound;
  std::vector<int64_t> downloads;
};

// File-host rows of this user, ready, free or bound to this article (free only for a new one).
Result<HostFiles> chosenHostFiles(SqlRunner& db, const ArticleInput& in, int64_t userID, int64_t articleID) {
  auto bound = stores::usableArticleHostFiles(db, in.panelFileIDs, userID, articleID, false);
  if (!bound) return std::unexpected(bound.error());
  std::vector<int64_t> offered;
  // If the usable panel rows are {3, 5} and the posted attachments are {5, 8}, only 5 goes on to
  // the download check.
  for (int64_t id : in.attachmentFileIDs) {
    if (std::find(bound->begin(), bound->end(), id) != bound->end()) offered.push_back(id);
  }
  auto downloads = stores::usableArticleHostFiles(db, offered, userID, articleID, true);
  if (!downloads) return std::unexpected(downloads.error());
  return HostFiles{std::move(*bound), std::move(*downloads)};
}

// The form again over what was posted, with the refusal's code (and message, when it is not the
// code's own).
void renderRefusedSave(http::Request& req, http::Response& res, const SessionUser& user, Database& db,
                       OutsideCallPlaces& places, const Config* config, int64_t articleID, std::string_view code,
                       std::string message = {}, int status = 200) {
  // The page is built from the stored article first, then the posted values go over it. If either
  // step cannot read its rows, the error reply replaces the form.
  auto page = buildArticleSubmitPage(config, user, db, places, articleID, code);
  if (!page) return respondError(req, res, page.error());
  if (auto overlaid = overlayArticleSubmitPOST(*page, req, db, places, config, user.ID); !overlaid) {
    return respondError(req, res, overlaid.error());
  }
  page->errorMessage = std::move(message);
  renderHTML(req, res, kArticleFormTemplate,
             baseTemplateData(req, T("user_article_submit_title"), "user", articleSubmitPageData(*page)), status);
}

// The status a save writes over a stored one (none for a new article).
stores::ArticleStatus savedStatus(std::optional<stores::ArticleStatus> stored, bool submit) {
  // A published article goes back to pending even when saved as a draft, so its changed text does
  // not stay published. A pending one saved as a draft becomes a draft. An empty stored status
  // never equals Published, so a new article follows the action alone.
  if (submit || stored == stores::ArticleStatus::Published) return stores::ArticleStatus::Pending;
  return stores::ArticleStatus::Draft;
}

}  // namespace

void articleSaveRefusedOverWindow(http::Request& req, http::Response& res, const SessionUser& user, Database& db,
                                  OutsideCallPlaces& places, const Config* config, int64_t articleID,
                                  const Error& refusal) {
  // The refusal's message is used as a translation key, and its text is shown along with the
  // "rate" code.
  renderRefusedSave(req, res, user, db, places, config, articleID, "rate", T(refusal.message), 429);
}

void articleSubmitPost(http::Request& req, http::Response& res, const SessionUser& user, Database& db,
                       OutsideCallPlaces& places, const Config* config, int64_t articleID) {
  auto checked = validate(req);
  if (auto* code = std::get_if<std::string>(&checked)) {
    return renderRefusedSave(req, res, user, db, places, config, articleID, *code);
  }
  ArticleInput& in = std::get<ArticleInput>(checked);
  // A failed statement shows the form again with the "db" message, but for a database busy or out,
  // which the mapper answers (503, try again).
  auto failed = [&](std::string_view step, const Error& error) {
    // The step is a string_view, which need not end in a null byte, so its length is passed with
    // it.
    logf("[article save] uid=%lld %.*s: %s", static_cast<long long>(user.ID), static_cast<int>(step.size()),
         step.data(), error.message.c_str());
    if (isDatabaseUnavailable(error)) return respondError(req, res, error);
    renderRefusedSave(req, res, user, db, places, config, articleID, "db");
  };

  // A disabled tag would fail only after the row was written; it is refused before anything is.
  auto disabled = FirstDisabledTagKey(db, in.tags.keys);
  if (!disabled) return failed("tags", disabled.error());
  if (!disabled->empty()) return renderRefusedSave(req, res, user, db, places, config, articleID, "tags");

  auto cover = chosenCover(db, req, user.ID);
  auto files = chosenHostFiles(db, in, user.ID, articleID);
  // Both lookups have run by now; if both failed, the cover's error is the one reported.
  if (!cover || !files) return failed("files", (!cover ? cover.error() : files.error()));
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // The raw text is stored beside its rendered HTML, so the editor can be prefilled with what the
  // author wrote. A cover id of 0 means no cover.
  stores::ArticleRecord article{.id = articleID,
                                .userID = user.ID,
                                .title = in.title,
                                .summary = in.summary,
                                .coverFileID = cover->value_or(0),
                                .contentFormat = in.format,
                                .contentRaw = in.body,
                                .contentHtml = articleRenderContent(in.format, in.body).html,
                                .createdAt = now};

  // The row, its tags and its files are written together or not at all, over a status read under
  // the lock, so a review or a deletion in between is never overwritten.
  std::string failedStep;
  bool editable = true;
  Status saved = withTransaction(db, [&](Transaction& tx) -> Status {
    // These flags live outside the lambda, so each run of it starts by resetting them and cannot
    // report a step left over from an earlier run.
    failedStep.clear();
    editable = true;
    // Tests the requested id, not article.id, which the insert below overwrites.
    if (articleID > 0) {
      auto stored = stores::lockAuthorArticleStatus(tx, articleID, user.ID);
      // The comma expression records the step before the error is returned; the code after the
      // transaction picks its answer by that name.
      if (!stored) return failedStep = "read", std::unexpected(stored.error());
      if (!*stored || !articleEditableByAuthor(**stored)) {
        // Nothing has been written yet, so the transaction ends as a success and the flag alone
        // tells that the save did not happen.
        editable = false;
        return {};
      }
      article.status = savedStatus(*stored, in.submit);
      auto updated = stores::updateAuthorArticle(tx, article, now);
      if (!updated) return failedStep = "db", std::unexpected(updated.error());
    } else {
      article.status = savedStatus(std::nullopt, in.submit);
      auto inserted = stores::insertArticle(tx, article);
      if (!inserted) return failedStep = "db", std::unexpected(inserted.error());
      // The tags and files below are tied to the article by id, which a new row has only after the
      // insert.
      article.id = *inserted;
    }
    if (auto st = ReplaceArticleTagRelsTx(tx, db, article.id, in.tags.names, in.tags.keys, now); !st) {
      return failedStep = "tags", st;
    }
    if (auto st = articleSaveDrelmoFiles(tx, article.id, user.ID, files->bound, files->downloads); !st) {
      return failedStep = "files", st;
    }
    return {};
  });
  // A refusal in the tag step is something the author can correct, so it shows the tag message.
  // Other errors of that step go to failed() below like any database error.
  if (!saved && failedStep == "tags" && isRefusal(saved.error())) {
    return renderRefusedSave(req, res, user, db, places, config, articleID, "tags");
  }
  // An empty step name means no step in the lambda reported a failure, so the error is logged as
  // the commit's.
  if (!saved) return failed("step=" + (failedStep.empty() ? std::string("commit") : failedStep), saved.error());

  // The transaction succeeded here without writing, so the redirect carries no "ok" that would
  // claim a save.
  if (!editable) return res.redirect(req, "/user/articles", 302);
  res.redirect(req, in.submit ? "/user/articles?ok=submitted" : "/user/articles?ok=saved", 302);
}

}  // namespace vt::articleeditor
