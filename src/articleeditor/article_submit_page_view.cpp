/*
 * Turns the article editor's view struct into the map of values its template reads.
 * articleSubmitPageData does the assembly: it encodes the cover and the file panel as JSON text,
 * takes the error text from the view or, failing that, from the code table behind
 * articleErrMessage, and adds the optional parts when they are there. The code only reads the view
 * and keeps no state between calls.
 */
#include "articleeditor/article_submit_page_view.h"

#include <utility>

#include "core/i18n/translate.h"
#include "platform/base/json_encode.h"
#include "platform/base/utf8.h"

namespace vt::articleeditor {

using namespace vt::core;

namespace {

TrustedScript jsonOrEmptyList(const List& rows) { return TrustedScript{rows.empty() ? "[]" : encodeJSON(Value(rows))}; }

Map prefillValue(const ArticlePrefillView& prefill) {
  Map out{
      {"Title", prefill.title},
      {"Summary", prefill.summary},
      {"ContentRaw", prefill.contentRaw},
      {"ContentFormat", prefill.contentFormat},
      {"CoverFileID", prefill.coverFileID},
      {"TagsComma", prefill.tagsComma},
  };
  // A missing key differs from a stored status of 0, so an absent status is left out and not
  // written as 0.
  if (prefill.status) out.insert_or_assign("Status", *prefill.status);
  return out;
}

}  // namespace

std::string articleErrMessage(std::string_view code) {
  static constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
      {"form", "article_err_form"},
      {"title", "article_err_title"},
      {"summary", "article_err_summary"},
      {"tags", "article_err_tags"},
      {"tags_req", "article_err_tags_req"},
      {"action", "article_err_action"},
      {"terms", "article_err_terms"},
      {"body", "article_err_body"},
      {"body_short", "article_err_body_short"},
      {"body_long", "article_err_body_long"},
      {"db", "article_err_db"},
      {"files_many", "article_err_files_many"},
  };
  // Blanks around the code are dropped first: " title " finds article_err_title, and a code of
  // blanks alone counts as no error.
  std::string_view c = utf8::trimSpace(code);
  if (c.empty()) return {};
  for (const auto& [name, key] : kCodes) {
    if (c == name) return T(key);
  }
  // A code that is not in the table still gets a text, so a refused save does not come back
  // without a reason.
  return T("article_err_generic");
}

Map articleSubmitPageData(const ArticleSubmitPageView& view) {
  // A list of no rows or one row, so that the cover goes through the same encoder as the file
  // panel.
  List cover;
  if (view.coverPreview) cover.push_back(Map{{"id", view.coverPreview->fileID}, {"url", view.coverPreview->url}});
  Map data{
      {"ActiveNav", "article_submit"},
      {"AIAssistOn", view.aiAssistOn},
      {"UploadOn", view.uploadOn},
      {"ShotMaxMB", view.shotMaxMB},
      {"EditID", view.editID},
      {"AgreeTerms", false},
      {"PrefillCoverFileID", view.prefillCoverFileID},
      {"CoverPreviewJSON", jsonOrEmptyList(cover)},
      {"AttachmentPreviewJSON", jsonOrEmptyList(view.attachmentPreview)},
      {"DrelmoOn", view.drelmoOn},
      {"DrelmoMaxMB", view.drelmoMaxMB},
      {"DrelmoHomeURL", view.drelmoHomeURL},
      {"SubmitErr", view.errorCode},
      {"SubmitErrMsg", view.errorMessage.empty() ? articleErrMessage(view.errorCode) : view.errorMessage},
      {"SubmitRestoreAgreeTerms", view.restoreAgreeTerms},
      {"SubmitRestoreAttachmentIDs", view.restoreAttachmentIDs},
      {"SubmitRestorePanelFileIDs", view.restorePanelFileIDs},
  };
  if (!view.editRef.empty()) data.insert_or_assign("EditRef", view.editRef);
  if (view.prefill) data.insert_or_assign("Prefill", prefillValue(*view.prefill));
  return data;
}

}  // namespace vt::articleeditor
