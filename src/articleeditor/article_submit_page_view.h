#pragma once
// The article editor's page as its handlers build it (the form, or the form again after a refused
// save), and its template values.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/value.h"

namespace vt::articleeditor {

// The form's fields: the stored article's, or what was posted.
struct ArticlePrefillView {
  std::string title, summary, contentRaw;
  int64_t contentFormat = 0;
  int64_t coverFileID = 0;
  std::string tagsComma;
  std::optional<int64_t> status;  // the stored article's; none for posted values alone
};

struct CoverPreviewView {
  int64_t fileID = 0;
  std::string url;  // empty until the file is ready and the store has a public address
};

struct ArticleSubmitPageView {
  bool aiAssistOn = false;
  bool uploadOn = false;
  int64_t shotMaxMB = 0;
  int64_t editID = 0;   // 0 for a new article
  std::string editRef;  // empty when it cannot be made
  std::optional<ArticlePrefillView> prefill;
  int64_t prefillCoverFileID = 0;
  std::optional<CoverPreviewView> coverPreview;
  List attachmentPreview;  // the file panel's rows
  bool drelmoOn = false;
  int64_t drelmoMaxMB = 0;
  std::string drelmoHomeURL;
  std::string errorCode;     // trimmed; empty for none
  std::string errorMessage;  // shown instead of the code's own message (a refusal by a rate window)
  bool restoreAgreeTerms = false;
  std::string restoreAttachmentIDs, restorePanelFileIDs;
};

// The translated message of a validation code; "" for an empty code.
std::string articleErrMessage(std::string_view code);

// The page's own data; the cover and the file panel go to the page's script as JSON ("[]" for
// none), and EditRef and Prefill are left out when there is none.
Map articleSubmitPageData(const ArticleSubmitPageView& view);

}  // namespace vt::articleeditor
