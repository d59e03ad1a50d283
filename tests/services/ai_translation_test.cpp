/*
 * Checks how Chinese items and articles get an English row from a chat model, from the text
 * helpers up to the stored rows. The plain tests cover hashing, cutting the JSON object out of a
 * reply and decoding it. The fixture tests follow one path: the primary upsert writes the zh-cn
 * row with a source hash, then the ensure call compares hashes, asks the fake server if needed and
 * stores the en row. The ensure call needs the zh-cn row, so the upsert comes first in each
 * successful run.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "db/convert.h"
#include "services/ai/ai_i18n.h"
#include "services/ai_test_support.h"
#include "support/test_call.h"

namespace vt::services {

using namespace db;

namespace {

TEST(AITranslationText, SourceHashJoinsTrimmedTextsWithRecordSeparators) {
  EXPECT_EQ(sha256HexString(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The literals are split because a hex escape takes in every hex digit after it: "\x1eb" in one
  // piece would be read as a single escape, not as the separator and a "b".
  EXPECT_EQ(itemI18nSourceHash(" a ", "b\n", "c"), sha256HexString("a\x1e"
                                                                   "b\x1e"
                                                                   "c"));
  // Separators keep the field borders visible: without them both argument lists would join to
  // "abc" and share a hash, so moving text from one field to another would go unnoticed.
  EXPECT_NE(itemI18nSourceHash("ab", "", "c"), itemI18nSourceHash("a", "b", "c"));
  EXPECT_EQ(articleI18nSourceHash("t", "s", "r"), itemI18nSourceHash("t", "s", "r"));
}

TEST(AITranslationText, ExtractsTheObjectFromFencesAndProse) {
  struct Case {
    const char* reply;
    const char* want;
  } cases[] = {
      {"", ""},
      {"  {\"title\":\"x\"}  ", "{\"title\":\"x\"}"},
      {"```json\n{\"title\":\"x\"}\n```", "{\"title\":\"x\"}"},
      {"```\n{\"a\":{\"b\":1}}\n```\n", "{\"a\":{\"b\":1}}"},  // a bare fence keeps the object
      {"```{\"title\":\"x\"}```", "{\"title\":\"x\"}"},
      {"Sure! Here it is: {\"title\":\"x\"} Hope it helps.", "{\"title\":\"x\"}"},
      {"no braces here", "no braces here"},
      {"} backwards {", "} backwards {"},
  };
  for (const Case& c : cases) EXPECT_EQ(extractJSONObjectFromLLM(c.reply), c.want) << c.reply;
}

TEST(AITranslationText, DecodingMatchesKeysInAnyCaseAndRefusesWrongTypes) {
  // Keys differ in case on purpose, and the unknown key "extra" may hold a number; a wrong type is
  // refused only for a known field, as with the title below.
  auto out = decodeItemTranslation(R"({"TITLE":"T","Intro":"I","detail_excerpt":"D","extra":5})");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Title, "T");
  EXPECT_EQ(out->Intro, "I");
  EXPECT_EQ(out->DetailExcerpt, "D");
  EXPECT_FALSE(decodeItemTranslation(R"({"title":5})"));
  EXPECT_FALSE(decodeItemTranslation("no braces"));
  // Valid JSON, but an array where an object is required.
  EXPECT_FALSE(decodeArticleTranslation("[1]"));
  auto article = decodeArticleTranslation(R"({"title":"T","summary":"S","content_excerpt":"C"})");
  ASSERT_TRUE(article);
  EXPECT_EQ(article->ContentExcerpt, "C");
}

class AITranslationTest : public test::AITablesTest {
 protected:
  void SetUp() override {
    AITablesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The blanks around the title and the tags in the detail let the tests see where texts are
    // trimmed and where markup is removed.
    exec(
        "INSERT INTO vt_items (id, user_id, title, intro, detail_html, status) VALUES "
        "(7, 1, ' 标题 ', '简介', '<p>详情 <b>正文</b></p>', 2)");
    // Raw and rendered bodies hold different words, so a test can tell which of them went into the
    // hash and which into the prompt.
    exec(
        "INSERT INTO vt_articles (id, user_id, title, summary, content_raw, content_html, status) VALUES "
        "(9, 1, '文章', '摘要', '原文', '<p>渲染</p>', 2)");
  }
  // Table and column names go into the SQL unescaped, so pass literals only. A missing row fails
  // the test and yields an empty Row.
  Row i18nRow(const std::string& table, const std::string& idColumn, int64_t id, const std::string& locale) {
    auto row =
        db->GetRowPrepared("SELECT * FROM " + table + " WHERE " + idColumn + " = ? AND locale = ?", {id, locale});
    EXPECT_TRUE(row && *row) << table << " " << locale;
    return row && *row ? **row : Row{};
  }
  std::string lastUserMessage() {
    // Reads the newest request, so at least one call must have been made; the user's text is the
    // second message, at index 1.
    auto body = boost::json::parse(ai.requests().back().body).as_object();
    return std::string(body.at("messages").as_array().at(1).at("content").as_string());
  }
};

TEST_F(AITranslationTest, ItemEnglishRowIsMadeOnceAndRemadeOnlyWhenTheChineseTextsChange) {
  addProvider();
  ASSERT_TRUE(upsertItemI18nPrimary(*db, 7));
  Row zh = i18nRow("vt_item_i18n", "item_id", 7, "zh-cn");
  EXPECT_EQ(toString(zh.at("title")), "标题");
  EXPECT_EQ(toString(zh.at("source_hash")), itemI18nSourceHash("标题", "简介", "<p>详情 <b>正文</b></p>"));

  // Fence, padded title and markup in one reply: it has to pass through extraction, decoding and
  // trimming before it is stored.
  ai.setChatContent(
      "```json\n{\"title\":\" English title \",\"intro\":\"Intro.\",\"detail_excerpt\":\"<b>plain</b>\"}\n```");
  ASSERT_TRUE(ensureItemI18nEnglish(*db, 7, test::testCall()));
  EXPECT_EQ(ai.count("/chat/completions"), 1);
  EXPECT_EQ(lastUserMessage(), "Chinese title:\n标题\n\nChinese intro:\n简介\n\nChinese detail excerpt:\n详情 正文");
  Row en = i18nRow("vt_item_i18n", "item_id", 7, "en");
  EXPECT_EQ(toString(en.at("title")), "English title");
  EXPECT_EQ(toString(en.at("detail_html")), "<b>plain</b>");  // stored as text, never rendered as trusted HTML
  // The English row copies the hash of the Chinese row it was made from; while the two agree, no
  // new translation is requested.
  EXPECT_EQ(en.at("source_hash"), zh.at("source_hash"));

  // Unchanged texts: the Chinese row is rewritten, no model call.
  ASSERT_TRUE(upsertItemI18nPrimary(*db, 7));
  ASSERT_TRUE(ensureItemI18nEnglish(*db, 7, test::testCall()));
  EXPECT_EQ(ai.count("/chat/completions"), 1);

  // One word of the detail changed: translated again.
  exec("UPDATE vt_items SET detail_html = '<p>详情 新</p>' WHERE id = 7");
  ASSERT_TRUE(upsertItemI18nPrimary(*db, 7));
  ASSERT_TRUE(ensureItemI18nEnglish(*db, 7, test::testCall()));
  EXPECT_EQ(ai.count("/chat/completions"), 2);
}

TEST_F(AITranslationTest, FailuresLeaveTheEnglishRowAsItWas) {
  // The order of these three checks matters: each fails on the next thing that is absent, first
  // the item, then its zh-cn row, then a provider, so addProvider must not run earlier.
  EXPECT_EQ(upsertItemI18nPrimary(*db, 404).error().message, "item not found");
  EXPECT_EQ(ensureItemI18nEnglish(*db, 7, test::testCall()).error().message, "zh-cn i18n missing");
  ASSERT_TRUE(upsertItemI18nPrimary(*db, 7));
  EXPECT_EQ(ensureItemI18nEnglish(*db, 7, test::testCall()).error().message, "no llm provider for translation");

  addProvider();
  struct Case {
    std::string content;
    std::string error;
  } cases[] = {
      {"I cannot help with that.", "translate json parse failed"},
      {"{\"title\": 3}", "translate json parse failed"},
      {"{\"title\": \"  \", \"intro\": \"x\"}", "translate empty title"},
  };
  // The last case decodes well, but its title is blank once trimmed, hence an error of its own.
  for (const Case& c : cases) {
    ai.setChatContent(c.content);
    EXPECT_EQ(ensureItemI18nEnglish(*db, 7, test::testCall()).error().message, c.error) << c.content;
  }
  ai.setChat({502, "bad gateway"});
  EXPECT_EQ(ensureItemI18nEnglish(*db, 7, test::testCall()).error().message, "chat http 502: bad gateway");
  // Two levels: the outer result says that the query worked, the inner one whether a row was
  // found. After six failed attempts there must be none.
  auto en = db->GetRowPrepared("SELECT 1 FROM vt_item_i18n WHERE item_id = 7 AND locale = 'en'");
  ASSERT_TRUE(en);
  EXPECT_FALSE(*en);
}

TEST_F(AITranslationTest, ArticleRowsHashTheRawBodyAndFallBackToItForTheExcerpt) {
  addProvider();
  ASSERT_TRUE(upsertArticleI18nPrimary(*db, 9));
  ai.setChatContent("{\"title\":\"Article\",\"summary\":\"Sum\",\"content_excerpt\":\"Body text\"}");
  ASSERT_TRUE(ensureArticleI18nEnglish(*db, 9, test::testCall()));
  EXPECT_EQ(lastUserMessage(), "Chinese title:\n文章\n\nChinese summary:\n摘要\n\nChinese body excerpt:\n渲染");
  Row en = i18nRow("vt_article_i18n", "article_id", 9, "en");
  // The model returns a single excerpt, which fills both body columns.
  EXPECT_EQ(toString(en.at("content_raw")), "Body text");
  EXPECT_EQ(toString(en.at("content_html")), "Body text");

  // Only the rendered body changed: same hash, no call.
  exec("UPDATE vt_articles SET content_html = '<p>别的</p>' WHERE id = 9");
  ASSERT_TRUE(upsertArticleI18nPrimary(*db, 9));
  ASSERT_TRUE(ensureArticleI18nEnglish(*db, 9, test::testCall()));
  EXPECT_EQ(ai.count("/chat/completions"), 1);

  // Empty rendered body: the raw text, cut to 1200 characters plus "…".
  std::string raw;
  // The character takes three bytes in UTF-8, so this body has 4500 bytes and the expected cut
  // 3600. A limit counted in bytes would leave only 400 characters and fail the comparison.
  for (int i = 0; i < 1500; ++i) raw += "字";
  exec("UPDATE vt_articles SET content_html = '', content_raw = '" + raw + "' WHERE id = 9");
  ASSERT_TRUE(upsertArticleI18nPrimary(*db, 9));
  ASSERT_TRUE(ensureArticleI18nEnglish(*db, 9, test::testCall()));
  std::string cut;
  for (int i = 0; i < 1200; ++i) cut += "字";
  EXPECT_EQ(lastUserMessage(), "Chinese title:\n文章\n\nChinese summary:\n摘要\n\nChinese body excerpt:\n" + cut + "…");
}

}  // namespace
}  // namespace vt::services
