// The article editor's page conversion: what its script and form read.
#include <gtest/gtest.h>

#include "articleeditor/article_submit_page_view.h"

namespace vt::articleeditor {
namespace {

// Returns the marker text when the value under that key is not script, so a value of the wrong
// kind fails the comparison with a readable message instead of dereferencing null.
std::string script(const Map& data, const char* key) {
  const TrustedScript* text = data.at(key).asScript();
  return text ? text->js : "<not a script>";
}

// Without a cover or attachments both previews are still "[]", so the script is handed a list
// either way, while Prefill and EditRef are left out of the map altogether.
TEST(ArticleSubmitPageView, PreviewsGoToTheScriptAsJSONAndEmptyAsAnEmptyList) {
  ArticleSubmitPageView view;
  Map empty = articleSubmitPageData(view);
  EXPECT_EQ(script(empty, "CoverPreviewJSON"), "[]");
  EXPECT_EQ(script(empty, "AttachmentPreviewJSON"), "[]");
  EXPECT_FALSE(empty.contains("Prefill"));
  EXPECT_FALSE(empty.contains("EditRef"));

  // The cover is a single optional value, yet it goes out as a list of one, in the same shape as
  // the attachments.
  view.coverPreview = CoverPreviewView{.fileID = 7, .url = ""};
  view.attachmentPreview.push_back(Map{{"id", int64_t{3}}});
  Map filled = articleSubmitPageData(view);
  EXPECT_EQ(script(filled, "CoverPreviewJSON"), R"([{"id":7,"url":""}])") << "a cover not ready yet keeps its id";
  EXPECT_EQ(script(filled, "AttachmentPreviewJSON"), R"([{"id":3}])");
}

// Posted values alone carry no status; the stored article's status stays with its values.
TEST(ArticleSubmitPageView, PrefillNamesAStatusOnlyForAStoredArticle) {
  ArticleSubmitPageView view{.editRef = "a1b2", .prefill = ArticlePrefillView{.title = "Posted"}, .errorCode = "title"};
  Map posted = articleSubmitPageData(view);
  EXPECT_EQ(posted.at("Prefill")["Title"], Value("Posted"));
  EXPECT_FALSE(posted.at("Prefill").asMap().contains("Status"));
  EXPECT_EQ(posted.at("EditRef"), Value("a1b2"));
  EXPECT_EQ(posted.at("SubmitErrMsg"), Value(articleErrMessage("title")));

  view.prefill->status = 1;
  EXPECT_EQ(articleSubmitPageData(view).at("Prefill")["Status"], Value(int64_t{1}));
}

// Codes are trimmed before the lookup, and a blank one means no error. Two unknown codes are
// compared with each other, so the generic wording can change without breaking this test.
TEST(ArticleSubmitPageView, ErrorMessagesByCode) {
  EXPECT_EQ(articleErrMessage(""), "");
  EXPECT_EQ(articleErrMessage("  "), "");
  EXPECT_EQ(articleErrMessage(" tags "), articleErrMessage("tags"));
  EXPECT_EQ(articleErrMessage("made-up"), articleErrMessage("other-made-up")) << "one generic message";
  EXPECT_NE(articleErrMessage("title"), "");
}

}  // namespace
}  // namespace vt::articleeditor
