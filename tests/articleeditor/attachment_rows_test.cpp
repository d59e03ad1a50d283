/*
 * Covers how posted id lists become file ids, which file-host rows the editor's panel shows, and
 * how saving an article binds or frees them. Rows are inserted with hostFile() and the services
 * are called directly, with no request or login in between. The call context carries the deadline
 * for questions to the fake host, whose request log shows whether one was asked.
 */
#include "article_editor_fixture.h"
#include "core/settings/site_settings_snapshot.h"
#include "services/filehost/article_attachments.h"
#include "support/test_call.h"

namespace vt::test {

using namespace vt::services;
using namespace vt::core;
using namespace vt::net;

namespace {

TEST(ArticleAttachmentIDs, Parsing) {
  // Duplicates, words and negative numbers are dropped, and the rest keep the order of first
  // appearance, as 9 before 2 below.
  EXPECT_EQ(parseArticleAttachmentIDs("3, 3,x,-1, 7").ids, (std::vector<int64_t>{3, 7}));
  EXPECT_TRUE(parseArticleAttachmentIDs("  ").ids.empty());
  EXPECT_EQ(parseArticleAttachmentIDs("9,,2,9").ids, (std::vector<int64_t>{9, 2}));
  std::string many;
  // One id more than the limit sets overLimit, and the list is still cut to the limit.
  for (std::size_t id = 1; id <= kArticleHostFilesMax + 1; ++id) many += std::to_string(id) + ",";
  EXPECT_TRUE(parseArticleAttachmentIDs(many).overLimit);
  EXPECT_EQ(parseArticleAttachmentIDs(many).ids.size(), kArticleHostFilesMax);
}

class AttachmentRowsTest : public ArticleEditorTest {};

TEST_F(AttachmentRowsTest, PanelRows) {
  const net::CallContext call = test::testCall();
  std::vector<int64_t> ids;
  for (int i = 0; i < 60; ++i)
    ids.push_back(hostFile(kMemberID, "article_attachment", "f" + std::to_string(i) + ".zip"));
  hostFile(kOtherID, "article_attachment", "other.zip");
  // Article 0 asks for the member's unbound files. Of the 60 inserted the first 50 come back,
  // oldest first, so the last row is ids[49].
  List rows = articleAttachmentPreviewRows(*db, &call, kMemberID, 0, false).value();
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.front()["id"].asInt(), ids.front());
  EXPECT_EQ(rows.back()["id"].asInt(), ids[49]);
  EXPECT_EQ(rows.front()["embed_url"].asString(), host->baseURL() + "/directlink/slug");
  EXPECT_EQ(rows.front()["size_human"].asString(), "10 B");
  EXPECT_TRUE(host->requests().empty()) << "attachments need no lookup";

  // Status is compared without regard to case or outer spaces; otherwise ids[1] would now be in
  // front.
  exec("UPDATE vt_item_files SET status = ' Ready ' WHERE id = ?", {ids[0]});
  EXPECT_EQ(articleAttachmentPreviewRows(*db, &call, kMemberID, 0, false).value().front()["id"].asInt(), ids[0]);

  // embed_url is built from the base address, while external_link is the stored object_key, so
  // only the first is lost.
  exec("DELETE FROM vt_config WHERE config_key = 'drelmo_api_base'");
  rows = articleAttachmentPreviewRows(*db, &call, kMemberID, 0, false).value();
  EXPECT_EQ(rows.front()["embed_url"].asString(), "") << "no URLs without settings";
  EXPECT_EQ(rows.front()["external_link"].asString(), "https://host/dl");
}

TEST_F(AttachmentRowsTest, ImageRowsAskTheHostWithinTheDeadline) {
  hostFile(kMemberID, "article_image", "a.png");
  // The host holds its answer until the test ends: the rows come by the deadline without it.
  host->setOverride("/api.html", {.held = true});
  // The 200 ms deadline ends the wait for the held answer. The thumbnail address is then built
  // from the stored etag, 9.
  const net::CallContext call = test::testCall(std::chrono::milliseconds(200));
  List rows = articleAttachmentPreviewRows(*db, &call, kMemberID, 0, false).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front()["thumb_url"].asString(), host->baseURL() + "/api.html?act=file-thumbnail&id=9&size=200")
      << "a failed lookup leaves the built thumbnail";
  EXPECT_TRUE(rows.front()["is_image"].asBool());

  // Without a call to the host (all of the member's are taken) the row shows what is stored.
  const std::size_t asked = host->requests().size();
  rows = articleAttachmentPreviewRows(*db, nullptr, kMemberID, 0, false).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front()["thumb_url"].asString(), host->baseURL() + "/api.html?act=file-thumbnail&id=9&size=200");
  EXPECT_EQ(host->requests().size(), asked) << "nothing is asked without a call";
}

TEST_F(AttachmentRowsTest, BindingRules) {
  const net::CallContext call = test::testCall();
  const int64_t mine = hostFile(kMemberID, "article_attachment", "a.zip");
  const int64_t other = hostFile(kOtherID, "article_attachment", "b.zip");
  const int64_t bound = hostFile(kMemberID, "article_attachment", "c.zip", 500);
  // Saving succeeds although two ids are skipped: other belongs to someone else, and bound stays
  // with article 500 instead of moving to 77.
  ASSERT_TRUE(articleSaveDrelmoFiles(*db, 77, kMemberID, {mine, other, bound}, {mine, bound}));
  EXPECT_EQ(scalar("SELECT article_id FROM vt_item_files WHERE id = ?", {mine}), 77);
  EXPECT_EQ(scalar("SELECT is_article_download FROM vt_item_files WHERE id = ?", {mine}), 1);
  EXPECT_EQ(scalar("SELECT COALESCE(article_id, 0) FROM vt_item_files WHERE id = ?", {other}), 0);
  EXPECT_EQ(scalar("SELECT article_id FROM vt_item_files WHERE id = ?", {bound}), 500);
  EXPECT_EQ(articleAttachmentPreviewRows(*db, &call, kMemberID, 77, false).value().size(), 1u);

  ASSERT_TRUE(articleSaveDrelmoFiles(*db, 77, kMemberID, {}, {}));
  EXPECT_EQ(scalar("SELECT COALESCE(article_id, 0) FROM vt_item_files WHERE id = ?", {mine}), 0)
      << "an empty list frees";
  EXPECT_EQ(scalar("SELECT is_article_download FROM vt_item_files WHERE id = ?", {mine}), 0);
}

}  // namespace
}  // namespace vt::test
