/*
 * Stores a Chinese and an English text row for each record and uses a source hash to decide when
 * the English one is stale. The upsert functions write the "zh-cn" row with a hash of its texts,
 * and the ensure functions read that row back, so the upsert has to run first. When the "en" row
 * carries another hash, a provider is picked, the model is prompted, and its reply is cut down to
 * a JSON object, decoded and saved under the Chinese hash. A failure on the way returns before the
 * save, so the old English row stays and the next run tries again.
 */
#include "services/ai/ai_i18n.h"

#include <boost/json.hpp>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "db/convert.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "platform/s3/sigv4.h"
#include "services/ai/ai_providers.h"
#include "services/ai/provider_client.h"
#include "services/markdown/markdown.h"
#include "stores/articles/article_reads.h"
#include "stores/articles/article_translations.h"
#include "stores/items/item_translations.h"

namespace vt::services {

using namespace db;
using namespace vt::net;
using namespace vt::s3;

namespace json = boost::json;

namespace {

// Limit on the body text sent to the model, counted in characters and not bytes: 1200 Chinese
// characters take about 3600 bytes in UTF-8.
constexpr int kExcerptRunes = 1200;
// Upper limit on the reply. A reply cut off before its closing brace does not parse, so no row is
// written from it.
constexpr int kTranslateMaxTokens = 1200;

// The keys named here must stay the ones decodeItemTranslation looks for: an unknown key is
// ignored, so a rename on one side only would leave that field empty.
constexpr const char* kItemSystemPrompt =
    "You translate source-code listing metadata from Chinese to English for a developer sharing site.\n"
    "Output exactly one JSON object, no markdown: {\"title\":\"...\",\"intro\":\"...\",\"detail_excerpt\":\"...\"}.\n"
    "title: concise English title; intro: 2-4 plain-text sentences; detail_excerpt: plain-text summary of the "
    "detail (max ~500 words).";
// Tied in the same way to the keys in decodeArticleTranslation.
constexpr const char* kArticleSystemPrompt =
    "You translate article metadata from Chinese to English for a developer blog.\n"
    "Output exactly one JSON object, no markdown: "
    "{\"title\":\"...\",\"summary\":\"...\",\"content_excerpt\":\"...\"}.\n"
    "summary: 2-4 sentences; content_excerpt: plain-text excerpt of the article body.";

// Decodes a JSON object into the named text fields, as a lenient struct decoder would.
Status decodeTextFields(std::string_view text, std::vector<std::pair<std::string_view, std::string*>> fields) {
  boost::system::error_code ec;
  // The parser does not accept a byte order mark, so one in front of the object is skipped first.
  json::value doc = json::parse(utf8::skipByteOrderMark(text), ec);
  if (ec) return fail(ec.message());
  // A bare null counts as an object without members: the fields stay empty and the callers' title
  // check turns it down.
  if (doc.is_null()) return {};
  if (!doc.is_object()) return fail("not an object");
  for (const auto& member : doc.as_object()) {
    for (auto& [name, target] : fields) {
      // Members are taken in order and a later match overwrites an earlier one:
      // {"title":"A","TITLE":"B"} gives B.
      if (!equalFoldAscii(member.key(), name)) continue;
      // A null leaves the field as it was, which is empty unless an earlier member filled it.
      if (member.value().is_null()) break;
      if (!member.value().is_string()) return fail("field " + std::string(name) + " is not a text");
      *target = std::string(member.value().as_string());
      break;
    }
  }
  return {};
}

// Unix time in whole seconds, for the update time of the rows.
int64_t nowArg() { return static_cast<int64_t>(std::time(nullptr)); }

// Sends one system and one user message to the provider in the row. A row without a chat_model is
// still usable, because a default model name takes its place. The caller's context is narrowed to
// kAICallDeadline for this call alone.
Result<std::string> callChat(const CallContext& ai, const Row& provider, const char* systemPrompt,
                             std::string userMessage) {
  std::string model = rowText(provider, "chat_model");
  if (model.empty()) model = "gpt-4o-mini";
  OpenAICompatClient client = providerClient(provider);
  return client.ChatCompletion(ai.within(kAICallDeadline), model,
                               {{"system", systemPrompt}, {"user", std::move(userMessage)}}, kTranslateMaxTokens);
}

// Turns "no provider qualifies", which the picker reports as an empty success, into an error, so
// that callers have a single failure path and a row they can use at once.
Result<Row> pickChatProvider(SqlRunner& db) {
  auto provider = aiPickProviderRow(db);
  if (!provider) return std::unexpected(provider.error());
  if (!*provider) return fail("no llm provider for translation");
  return **provider;
}

}  // namespace

std::string sha256HexString(std::string_view text) { return sigv4::sha256Hex(text); }

std::string itemI18nSourceHash(std::string_view title, std::string_view intro, std::string_view detail) {
  // The separator keeps the field borders in the hash: without it "ab" + "c" and "a" + "bc" would
  // give the same value. Trimming first means that blanks added at the ends of a text do not cause
  // a new translation.
  return sha256HexString(utf8::trimmedCopy(title) + '\x1e' + utf8::trimmedCopy(intro) + '\x1e' +
                         utf8::trimmedCopy(detail));
}

std::string articleI18nSourceHash(std::string_view title, std::string_view summary, std::string_view contentRaw) {
  return itemI18nSourceHash(title, summary, contentRaw);
}

// Narrows the reply in two steps, first the fence and then the braces. A reply of ```json, a line
// {"title":"A"} and a closing ``` loses the "json" line, then the closing fence, and leaves
// {"title":"A"}.
std::string extractJSONObjectFromLLM(std::string_view reply) {
  std::string_view s = utf8::trimSpace(reply);
  if (s.empty()) return "";
  if (s.starts_with("```")) {
    s = s.substr(3);
    // The fence's language line, when there is one: a bare fence must not lose the first line of
    // the object that follows it.
    if (auto nl = s.find('\n'); nl != std::string_view::npos && s.substr(0, nl).find('{') == std::string_view::npos) {
      s = s.substr(nl + 1);
    }
    s = utf8::trimSpace(s);
    // The opening fence is already gone, so the last one left is taken as the end; backticks
    // inside a text value before it do not cut the object short.
    if (auto fence = s.rfind("```"); fence != std::string_view::npos) s = utf8::trimSpace(s.substr(0, fence));
  }
  auto open = s.find('{');
  auto close = s.rfind('}');
  // Without a pair of braces in the right order the text goes back as it is, and the decoder
  // decides on it.
  if (open == std::string_view::npos || close == std::string_view::npos || open >= close) return std::string(s);
  // From the first opening to the last closing brace, so nested objects stay whole: Sure:
  // {"a":{"b":1}} done gives {"a":{"b":1}}.
  return utf8::trimmedCopy(s.substr(open, close - open + 1));
}

// Success means only that the JSON had the right shape. A missing key leaves its field empty, so
// the caller has to check the fields it needs.
Result<ItemTranslateOut> decodeItemTranslation(std::string_view jsonText) {
  ItemTranslateOut out;
  if (auto st = decodeTextFields(
          jsonText, {{"title", &out.Title}, {"intro", &out.Intro}, {"detail_excerpt", &out.DetailExcerpt}});
      !st) {
    return std::unexpected(st.error());
  }
  return out;
}

Result<ArticleTranslateOut> decodeArticleTranslation(std::string_view jsonText) {
  ArticleTranslateOut out;
  if (auto st = decodeTextFields(
          jsonText, {{"title", &out.Title}, {"summary", &out.Summary}, {"content_excerpt", &out.ContentExcerpt}});
      !st) {
    return std::unexpected(st.error());
  }
  return out;
}

// Runs without a model call. The row is written each time, even when the texts are the same; the
// hash then comes out equal and the English row still counts as current.
Status upsertItemI18nPrimary(SqlRunner& db, int64_t itemID) {
  auto item = stores::itemTexts(db, itemID);
  if (!item) return std::unexpected(item.error());
  if (!*item) return fail("item not found");
  stores::ItemTexts texts{utf8::trimmedCopy((*item)->title), utf8::trimmedCopy((*item)->intro),
                          utf8::trimmedCopy((*item)->detailHTML)};
  // Has to be computed before the save, which moves the texts away.
  std::string hash = itemI18nSourceHash(texts.title, texts.intro, texts.detailHTML);
  return stores::saveItemTranslation(db, itemID, "zh-cn", {std::move(texts), std::move(hash)}, nowArg());
}

Status upsertArticleI18nPrimary(SqlRunner& db, int64_t articleID) {
  auto article = stores::findArticle(db, articleID);
  if (!article) return std::unexpected(article.error());
  if (!*article) return fail("article not found");
  const stores::ArticleRecord& a = **article;
  // The hash is built from the untrimmed texts but trims them itself, so it equals the hash of the
  // trimmed texts stored beside it. contentHtml is stored without taking part in the hash.
  auto r = stores::saveArticleTranslation(db, {.articleID = articleID,
                                               .locale = "zh-cn",
                                               .title = utf8::trimmedCopy(a.title),
                                               .summary = utf8::trimmedCopy(a.summary),
                                               .contentRaw = utf8::trimmedCopy(a.contentRaw),
                                               .contentHtml = utf8::trimmedCopy(a.contentHtml),
                                               .sourceHash = articleI18nSourceHash(a.title, a.summary, a.contentRaw),
                                               .updatedAt = nowArg()});
  if (!r) return std::unexpected(r.error());
  return {};
}

// Compares the hashes of the two stored rows and does not look at the item record itself, so an
// edit is noticed only after upsertItemI18nPrimary has copied it.
Status ensureItemI18nEnglish(SqlRunner& db, int64_t itemID, const CallContext& ai) {
  auto zh = stores::itemTranslation(db, itemID, "zh-cn");
  if (!zh) return std::unexpected(zh.error());
  if (!*zh) return fail("zh-cn i18n missing");
  const std::string hash = utf8::trimmedCopy((*zh)->sourceHash);
  // An empty hash proves nothing about the texts: it would equal an empty hash in the "en" row and
  // pass that row off as current.
  if (hash.empty()) return fail("empty source hash");
  auto en = stores::itemTranslation(db, itemID, "en");
  if (!en) return std::unexpected(en.error());
  // Returns before a provider is picked, so a current row needs neither a configured provider nor
  // a model call.
  if (*en && utf8::trimmedCopy((*en)->sourceHash) == hash) return {};

  auto provider = pickChatProvider(db);
  if (!provider) return std::unexpected(provider.error());
  std::string excerpt = ItemDetailPlainFromHTML(utf8::trimmedCopy((*zh)->texts.detailHTML), kExcerptRunes);
  std::string user = "Chinese title:\n" + utf8::trimmedCopy((*zh)->texts.title) + "\n\nChinese intro:\n" +
                     utf8::trimmedCopy((*zh)->texts.intro) + "\n\nChinese detail excerpt:\n" + excerpt;
  auto reply = callChat(ai, *provider, kItemSystemPrompt, std::move(user));
  if (!reply) return std::unexpected(reply.error());
  auto out = decodeItemTranslation(extractJSONObjectFromLLM(*reply));
  // structure-allow(error-cause): a reply that is no translation is one failure; how it is not adds nothing
  if (!out) return fail("translate json parse failed");
  // The title is the one field that must be there; an empty intro or excerpt is saved as it is.
  if (utf8::trimmedCopy(out->Title).empty()) return fail("translate empty title");

  // The hash saved is that of the Chinese texts, not of the English ones; this is what makes the
  // comparison above succeed on the next run.
  return stores::saveItemTranslation(
      db, itemID, "en",
      {{utf8::trimmedCopy(out->Title), utf8::trimmedCopy(out->Intro), utf8::trimmedCopy(out->DetailExcerpt)}, hash},
      nowArg());
}

// Follows the same steps as ensureItemI18nEnglish, but can take the body from either of two stored
// forms.
Status ensureArticleI18nEnglish(SqlRunner& db, int64_t articleID, const CallContext& ai) {
  auto zh = stores::findArticleTranslation(db, articleID, "zh-cn");
  if (!zh) return std::unexpected(zh.error());
  if (!*zh) return fail("zh-cn article i18n missing");
  const std::string hash = utf8::trimmedCopy((*zh)->sourceHash);
  if (hash.empty()) return fail("empty source hash");
  // A failed read is an error, never a reason to translate again.
  auto en = stores::findArticleTranslation(db, articleID, "en");
  if (!en) return std::unexpected(en.error());
  if (*en && utf8::trimmedCopy((*en)->sourceHash) == hash) return {};

  auto provider = pickChatProvider(db);
  if (!provider) return std::unexpected(provider.error());
  std::string excerpt = ItemDetailPlainFromHTML(utf8::trimmedCopy((*zh)->contentHtml), kExcerptRunes);
  // When the HTML yields no plain text the raw body stands in, under the same limit: 1500
  // characters become the first 1200 and an ellipsis, while exactly 1200 go in unchanged.
  if (excerpt.empty()) {
    const std::string raw = utf8::trimmedCopy((*zh)->contentRaw);
    excerpt = utf8::runeCount(raw) > kExcerptRunes ? std::string(utf8::truncateRunes(raw, kExcerptRunes)) + "…" : raw;
  }
  std::string user = "Chinese title:\n" + utf8::trimmedCopy((*zh)->title) + "\n\nChinese summary:\n" +
                     utf8::trimmedCopy((*zh)->summary) + "\n\nChinese body excerpt:\n" + excerpt;
  auto reply = callChat(ai, *provider, kArticleSystemPrompt, std::move(user));
  if (!reply) return std::unexpected(reply.error());
  auto out = decodeArticleTranslation(extractJSONObjectFromLLM(*reply));
  // structure-allow(error-cause): a reply that is no translation is one failure; how it is not adds nothing
  if (!out) return fail("article translate json parse failed");
  if (utf8::trimmedCopy(out->Title).empty()) return fail("article translate empty title");

  const std::string content = utf8::trimmedCopy(out->ContentExcerpt);
  auto r = stores::saveArticleTranslation(db, {.articleID = articleID,
                                               .locale = "en",
                                               .title = utf8::trimmedCopy(out->Title),
                                               .summary = utf8::trimmedCopy(out->Summary),
                                               .contentRaw = content,
                                               .contentHtml = content,
                                               .sourceHash = hash,
                                               .updatedAt = nowArg()});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace vt::services
