#include "articleeditor/article_form_data.h"

#include <algorithm>
#include <chrono>

#include "db/convert.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/settings/site_settings.h"
#include "platform/base/ascii.h"
#include "platform/base/json_encode.h"
#include "platform/base/utf8.h"
#include "services/ai/ai_providers.h"
#include "services/filehost/article_attachments.h"
#include "services/filehost/drelmo_settings.h"
#include "services/records/article_records.h"
#include "services/storage/r2_settings.h"
#include "services/tags/tag_parse.h"
#include "services/tags/tag_relations.h"
#include "stores/articles/article_files.h"
#include "stores/articles/article_reads.h"

namespace vt::articleeditor {

namespace {

// The editor page waits at most this long for the file host while it fills the file panel.
constexpr auto kPanelDeadline = std::chrono::seconds(20);

std::string joinIDs(const std::vector<int64_t>& ids) {
  std::string out;
  for (int64_t id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
  return out;
}

Status fillAttachmentPreview(Map& data, SqlRunner& db, const Config* config, int64_t userID, int64_t articleID) {
  auto rows = articleAttachmentPreviewRows(&db, CallContext::withTimeout(kPanelDeadline), userID, articleID,
                                           config && config->app.debug);
  if (!rows) return std::unexpected(rows.error());
  data["AttachmentPreviewJSON"] = TrustedScript{rows->empty() ? "[]" : encodeJSON(Value(std::move(*rows)))};
  return {};
}

int64_t postedFormat(const http::Request& req) {
  return utf8::trimmedCopy(req.form().get("content_format")) == "1" ? stores::kArticleFormatHTML : stores::kArticleFormatMarkdown;
}

}  // namespace

std::string articleErrMessage(std::string_view code) {
  static constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
      {"form", "article_err_form"},   {"title", "article_err_title"},       {"summary", "article_err_summary"},
      {"tags", "article_err_tags"},   {"tags_req", "article_err_tags_req"}, {"action", "article_err_action"},
      {"terms", "article_err_terms"}, {"body", "article_err_body"},         {"body_short", "article_err_body_short"},
      {"db", "article_err_db"},
  };
  std::string_view c = utf8::trimSpace(code);
  if (c.empty()) return {};
  for (const auto& [name, key] : kCodes) {
    if (c == name) return T(key);
  }
  return T("article_err_generic");
}

Status fillArticleCoverPreview(Map& data, SqlRunner& db, const Config* config, int64_t userID, int64_t coverID) {
  data["CoverPreviewJSON"] = TrustedScript{"[]"};
  if (userID <= 0 || coverID <= 0) return {};
  auto file = stores::findCoverFileOfUser(db, coverID, userID);
  if (!file) return std::unexpected(file.error());
  if (!*file) return {};
  std::string base = effectiveR2PublicURL(&db, config && config->r2 ? config->r2->publicURL : "");
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string keyText = utf8::trimmedCopy((*file)->objectKey);
  std::string_view key = keyText;
  while (!key.empty() && key.front() == '/') key.remove_prefix(1);
  const bool ready = lowerAsciiTrimmed((*file)->status) == "ready";
  const std::string url = !base.empty() && ready && !key.empty() ? base + "/" + std::string(key) : std::string();
  data["CoverPreviewJSON"] = TrustedScript{encodeJSON(Value(List{Map{{"id", coverID}, {"url", url}}}))};
  return {};
}

Status restoreArticleSubmitAttachFields(Map& data, SqlRunner& db, const Config* config, int64_t userID,
                                        int64_t articleID) {
  if (userID <= 0) return {};
  if (auto filled = fillAttachmentPreview(data, db, config, userID, articleID); !filled) return filled;
  auto panel = articleHostFileIDs(db, userID, articleID, false);
  auto offered = articleHostFileIDs(db, userID, articleID, true);
  if (!panel) return std::unexpected(panel.error());
  if (!offered) return std::unexpected(offered.error());
  if (!panel->empty()) data["SubmitRestorePanelFileIDs"] = joinIDs(*panel);
  if (!offered->empty()) data["SubmitRestoreAttachmentIDs"] = joinIDs(*offered);
  return {};
}

Result<Map> buildArticleSubmitFormData(const Config* config, const SessionUser& user, SqlRunner& db,
                                       int64_t articleID, std::string_view code) {
  std::optional<R2Config> r2 = effectiveR2Config(&db, config);
  auto drelmo = effectiveDrelmoConfig(&db);
  Map data{
      {"ActiveNav", "article_submit"},
      {"AIAssistOn", submitAIAssistAvailable(&db)},
      {"UploadOn", r2.has_value()},
      {"ShotMaxMB", r2 && r2->maxScreenshotMB > 0 ? r2->maxScreenshotMB : kDefaultMaxScreenshotMB},
      {"EditID", articleID},
      {"AgreeTerms", false},
      {"PrefillCoverFileID", int64_t{0}},
      {"CoverPreviewJSON", TrustedScript{"[]"}},
      {"AttachmentPreviewJSON", TrustedScript{"[]"}},
      {"DrelmoOn", drelmo.has_value()},
      {"DrelmoMaxMB", drelmo ? std::max<int64_t>(1, drelmo->MaxBytes / 1048576) : int64_t{32}},
      {"DrelmoHomeURL", drelmo ? drelmo->BaseURL : std::string(kDrelmoDefaultHomeURL)},
      {"SubmitErr", std::string(utf8::trimSpace(code))},
      {"SubmitErrMsg", articleErrMessage(code)},
      {"SubmitRestoreAgreeTerms", false},
      {"SubmitRestoreAttachmentIDs", ""},
      {"SubmitRestorePanelFileIDs", ""},
  };
  if (articleID <= 0) {
    if (auto restored = restoreArticleSubmitAttachFields(data, db, config, user.ID, 0); !restored) {
      return std::unexpected(restored.error());
    }
    return data;
  }
  if (auto ref = EncodePublicArticleRef(articleID)) data["EditRef"] = *ref;
  auto found = stores::findAuthorArticle(db, articleID, user.ID);
  if (!found) return std::unexpected(found.error());
  if (!*found || !articleEditableByAuthor((*found)->status)) return data;
  const stores::ArticleRecord& article = **found;
  auto tags = LoadArticleTags(db, articleID);
  if (!tags) return std::unexpected(tags.error());
  const int64_t coverID = article.coverFileID;
  data["Prefill"] = Map{
      {"Title", article.title},
      {"Summary", article.summary},
      {"ContentRaw", article.contentRaw},
      {"ContentFormat", article.contentFormat},
      {"CoverFileID", coverID},
      {"TagsComma", JoinTagsCommaForForm(*tags)},
      {"Status", static_cast<int64_t>(article.status)},
  };
  data["PrefillCoverFileID"] = coverID;
  if (auto cover = fillArticleCoverPreview(data, db, config, user.ID, coverID); !cover) {
    return std::unexpected(cover.error());
  }
  if (auto restored = restoreArticleSubmitAttachFields(data, db, config, user.ID, articleID); !restored) {
    return std::unexpected(restored.error());
  }
  return data;
}

Status overlayArticleSubmitPOST(Map& data, const http::Request& req, SqlRunner& db, const Config* config,
                                int64_t userID) {
  const http::Values& form = req.form();
  Map prefill = data["Prefill"].isMap() ? data["Prefill"].asMap() : Map{};
  const int64_t coverID = parseInt64Clamped(utf8::trimmedCopy(form.get("cover_file_id")));
  prefill["Title"] = form.get("title");
  prefill["Summary"] = form.get("summary");
  prefill["ContentRaw"] = form.get("content_body");
  prefill["ContentFormat"] = postedFormat(req);
  prefill["TagsComma"] = form.get("tags");
  prefill["CoverFileID"] = coverID;
  data["Prefill"] = std::move(prefill);
  data["PrefillCoverFileID"] = coverID;
  const std::string agree = form.get("agree_terms");
  data["SubmitRestoreAgreeTerms"] = agree == "on" || agree == "1";
  const std::string attachmentIDs = form.get("attachment_file_ids");
  const std::string panelIDs = form.get("drelmo_panel_file_ids");
  data["SubmitRestoreAttachmentIDs"] = attachmentIDs;
  data["SubmitRestorePanelFileIDs"] = panelIDs;
  if (auto cover = fillArticleCoverPreview(data, db, config, userID, coverID); !cover) return cover;
  const int64_t editID = data["EditID"].asInt();
  if (!utf8::trimSpace(attachmentIDs).empty() || !utf8::trimSpace(panelIDs).empty()) {
    return fillAttachmentPreview(data, db, config, userID, editID);
  }
  return restoreArticleSubmitAttachFields(data, db, config, userID, editID);
}

}  // namespace vt::articleeditor
