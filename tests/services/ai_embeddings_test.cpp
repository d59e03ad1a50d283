/*
 * Checks how items and articles become embedding vectors in the database, with a fake AI server in
 * place of the real service. A sync reads the record, stores its texts by locale, builds a
 * labelled document from them and asks the provider for a vector only when the document or the
 * provider has changed. The tests therefore count the server's requests as closely as they read
 * the stored rows. The fixture supplies a published item 7 and an item 8 that is not published.
 */
#include "services/ai/ai_embeddings.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "db/convert.h"
#include "services/ai/ai_i18n.h"
#include "services/ai_test_support.h"
#include "support/test_call.h"

namespace vt::services {

using namespace db;

namespace {

// Texts are trimmed before they are placed. An excerpt that is empty or blank drops its whole
// line, label included, so no bare label reaches the model.
TEST(AIEmbedDocuments, LabelsFollowTheLocaleAndTheExcerptLineIsOptional) {
  EXPECT_EQ(buildItemEmbedDocumentLocale("en", " T ", "I", ""), "Title: T\nIntro: I");
  EXPECT_EQ(buildItemEmbedDocumentLocale("en", "T", "I", "E"), "Title: T\nIntro: I\nSummary: E");
  EXPECT_EQ(buildItemEmbedDocumentLocale("zh-cn", "标", "简", "详"), "标题：标\n简介：简\n详情摘要：详");
  EXPECT_EQ(buildArticleEmbedDocumentLocale("en", "T", "S", "E"), "Title: T\nSummary: S\nExcerpt: E");
  EXPECT_EQ(buildArticleEmbedDocumentLocale("zh-cn", "T", "S", " "), "标题：T\n摘要：S");
}

class AIEmbeddingsTest : public test::AITablesTest {
 protected:
  void SetUp() override {
    AITablesTest::SetUp();
    // A skip or failure in the base SetUp only returns from that function, so without this check
    // the insert would run with no database.
    if (IsSkipped() || HasFatalFailure()) return;
    exec(
        "INSERT INTO vt_items (id, user_id, title, intro, detail_html, status) VALUES "
        "(7, 1, '标题', '简介', '<p>详情</p>', 2), (8, 1, '待审', '', '', 1)");
  }
  // A missing row is reported as a failure with its key, and an empty row is returned.
  Row vector(int64_t itemID, const std::string& locale) {
    auto row =
        db->GetRowPrepared("SELECT * FROM vt_item_embeddings WHERE item_id = ? AND locale = ?", {itemID, locale});
    EXPECT_TRUE(row && *row) << itemID << " " << locale;
    return row && *row ? **row : Row{};
  }
  // The index counts embedding requests alone; chat requests in between are passed over. An index
  // past the end gives empty text, which then fails the caller's comparison.
  std::string embeddedInput(std::size_t index) {
    std::vector<std::string> inputs;
    for (const auto& seen : ai.requests()) {
      if (seen.path.ends_with("/embeddings")) {
        inputs.emplace_back(boost::json::parse(seen.body).at("input").as_string());
      }
    }
    return index < inputs.size() ? inputs[index] : "";
  }
};

TEST_F(AIEmbeddingsTest, RefreshStoresTextsAndOneVectorPerLocaleThenSkipsUnchangedRecords) {
  const int64_t provider = addProvider();
  ai.setChatContent("{\"title\":\"Title EN\",\"intro\":\"Intro EN\",\"detail_excerpt\":\"Detail EN\"}");
  ai.setEmbeddingVector({0.1, 0.2, -0.30000000000000004});
  // The first run makes one chat call for the English texts and two embedding calls, Chinese first
  // and then English.
  ASSERT_TRUE(syncItemI18nAndEmbeddings(*db, 7, false, test::testCall()));
  EXPECT_EQ(ai.count("/chat/completions"), 1);
  EXPECT_EQ(ai.count("/embeddings"), 2);
  // The detail HTML reaches the document as plain text, without its tags.
  EXPECT_EQ(embeddedInput(0), "标题：标题\n简介：简介\n详情摘要：详情");
  EXPECT_EQ(embeddedInput(1), "Title: Title EN\nIntro: Intro EN\nSummary: Detail EN");

  Row zh = vector(7, "zh-cn");
  EXPECT_EQ(toInt64(zh.at("provider_id")), provider);
  EXPECT_EQ(toString(zh.at("model")), "embed-m");
  EXPECT_EQ(toInt64(zh.at("dim")), 3);
  EXPECT_EQ(toInt64(zh.at("active")), 1);
  // The stored hash is that of the exact text sent, which lets a later run notice that nothing has
  // changed.
  EXPECT_EQ(toString(zh.at("content_hash")), sha256HexString(embeddedInput(0)));
  auto vec = boost::json::parse(toString(zh.at("vec_json"))).as_array();
  ASSERT_EQ(vec.size(), 3u);
  // This value needs 17 significant digits, so a shorter number format in vec_json would show up
  // here.
  EXPECT_EQ(vec[2].to_number<double>(), -0.30000000000000004);

  // Neither the texts nor the provider has changed, so both counts stay as they were.
  ASSERT_TRUE(syncItemI18nAndEmbeddings(*db, 7, false, test::testCall()));
  EXPECT_EQ(ai.count("/chat/completions"), 1);
  EXPECT_EQ(ai.count("/embeddings"), 2);

  // Another embedding provider re-embeds the unchanged texts.
  const int64_t other = addProvider("sort_order", "-1");
  ASSERT_TRUE(syncItemEmbeddingRow(*db, 7, "zh-cn", test::testCall()));
  EXPECT_EQ(ai.count("/embeddings"), 3);
  EXPECT_EQ(toInt64(vector(7, "zh-cn").at("provider_id")), other);

  // Leaving out the detail snippet changes the item document.
  setting("ai_search_include_detail_snippet", "off");
  ASSERT_TRUE(syncItemEmbeddingRow(*db, 7, "zh-cn", test::testCall()));
  // Index 3 is the fourth embedding call: two came from the first sync and one from the change of
  // provider. The new document has a new hash, so it is sent again.
  EXPECT_EQ(embeddedInput(3), "标题：标题\n简介：简介");
}

TEST_F(AIEmbeddingsTest, UnpublishedRecordsGetInactiveVectorsAndNoServiceCall) {
  addProvider();
  ASSERT_TRUE(syncItemI18nAndEmbeddings(*db, 7, false, test::testCall()));
  // An item that leaves publication keeps its vectors; they are only marked inactive, which makes
  // the return below free of charge.
  exec("UPDATE vt_items SET status = 4 WHERE id = 7");
  ASSERT_TRUE(syncItemI18nAndEmbeddings(*db, 7, false, test::testCall()));
  EXPECT_EQ(toInt64(vector(7, "zh-cn").at("active")), 0);
  EXPECT_EQ(toInt64(vector(7, "en").at("active")), 0);
  const int calls = ai.count("/embeddings");

  // Published again with the same texts: active once more, still without a call.
  exec("UPDATE vt_items SET status = 2 WHERE id = 7");
  ASSERT_TRUE(syncItemI18nAndEmbeddings(*db, 7, false, test::testCall()));
  EXPECT_EQ(toInt64(vector(7, "zh-cn").at("active")), 1);
  EXPECT_EQ(ai.count("/embeddings"), calls);

  // An item that was never published also syncs with success and without a call. Only an unknown
  // id is an error.
  ASSERT_TRUE(syncItemI18nAndEmbeddings(*db, 8, false, test::testCall()));
  ASSERT_TRUE(syncItemEmbeddingRow(*db, 8, "en", test::testCall()));
  EXPECT_EQ(ai.count("/embeddings"), calls);
  EXPECT_EQ(syncItemI18nAndEmbeddings(*db, 404, false, test::testCall()).error().message, "item not found");
}

TEST_F(AIEmbeddingsTest, WithoutProviderOnlyTheChineseRowIsWritten) {
  // The sync succeeds without a provider, since the Chinese texts come from the item itself and
  // need no service.
  ASSERT_TRUE(syncItemI18nAndEmbeddings(*db, 7, false, test::testCall()));
  auto zh = db->GetRowPrepared("SELECT title FROM vt_item_i18n WHERE item_id = 7 AND locale = 'zh-cn'");
  ASSERT_TRUE(zh && *zh);
  // Asked for directly, the translation and the embedding do fail, each with its own message.
  EXPECT_EQ(ensureItemI18nEnglish(*db, 7, test::testCall()).error().message, "no llm provider for translation");
  EXPECT_EQ(syncItemEmbeddingRow(*db, 7, "en", test::testCall()).error().message, "no active llm provider");
  EXPECT_TRUE(ai.requests().empty());

  // This provider is active and gets picked, but its key is blank, so the call fails with a
  // different message from having no provider at all.
  exec("INSERT INTO vt_ai_llm_providers (name, base_url, api_key) VALUES ('keyless', 'http://127.0.0.1:9', ' ')");
  EXPECT_EQ(syncItemEmbeddingRow(*db, 7, "en", test::testCall()).error().message, "provider base_url or api_key empty");
}

TEST_F(AIEmbeddingsTest, EnglishVectorFallsBackToChineseTextsUnderEnglishLabels) {
  addProvider();
  // Only the embedding step runs here, so no English texts exist yet. The Chinese ones are used in
  // their place, while the labels still follow the requested locale.
  ASSERT_TRUE(syncItemEmbeddingRow(*db, 7, "en", test::testCall()));
  EXPECT_EQ(embeddedInput(0), "Title: 标题\nIntro: 简介\nSummary: 详情");
  // A title of blanks with no intro leaves nothing to embed, which is an error and not an empty
  // document.
  exec("INSERT INTO vt_items (id, user_id, title, status) VALUES (9, 1, '   ', 2)");
  EXPECT_EQ(syncItemEmbeddingRow(*db, 9, "zh-cn", test::testCall()).error().message,
            "no i18n content for locale zh-cn");
}

TEST_F(AIEmbeddingsTest, ArticleBodyFallsBackToTheRawText) {
  addProvider();
  exec(
      "INSERT INTO vt_articles (id, user_id, title, summary, content_raw, content_html, status) VALUES "
      "(3, 1, '文章', '摘要', '纯文本正文', '', 2)");
  setting("ai_search_include_detail_snippet", "0");  // articles keep their excerpt regardless
  // content_html is empty, so the excerpt is taken from content_raw.
  ASSERT_TRUE(syncArticleEmbeddingRow(*db, 3, "zh-cn", test::testCall()));
  EXPECT_EQ(embeddedInput(0), "标题：文章\n摘要：摘要\n正文摘要：纯文本正文");
  EXPECT_EQ(syncArticleEmbeddingRow(*db, 404, "zh-cn", test::testCall()).error().message, "article not found");
}

}  // namespace
}  // namespace vt::services
