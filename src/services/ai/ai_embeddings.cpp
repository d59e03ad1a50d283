/*
 * Keeps one embedding vector per locale for items and articles in step with their published texts.
 * A refresh writes the primary texts, sees to the English ones, then for each locale builds a
 * labelled document, hashes it and asks the AI provider for a vector only when the hash or the
 * provider has changed. An unpublished record has its vectors deactivated instead. Items and
 * articles share this path through EmbedKind, which holds the functions that differ, and the
 * scheduling functions run it as a background call.
 */
#include "services/ai/ai_embeddings.h"

#include <ctime>
#include <functional>
#include <string>
#include <utility>

#include "core/i18n/locale_code.h"
#include "core/settings/site_settings.h"
#include "db/convert.h"
#include "platform/base/format.h"
#include "platform/base/json_encode.h"
#include "platform/base/log.h"
#include "platform/base/unix_time.h"
#include "platform/base/utf8.h"
#include "services/ai/ai_i18n.h"
#include "services/ai/ai_providers.h"
#include "services/ai/provider_client.h"
#include "services/markdown/markdown.h"
#include "services/outside_calls/outside_calls.h"
#include "stores/ai/embedding_rows.h"
#include "stores/articles/article_reads.h"
#include "stores/articles/article_translations.h"
#include "stores/items/item_translations.h"

namespace vt::services {

using namespace db;
using namespace vt::core;
using namespace vt::net;

namespace {

// Used when the provider's row names no embedding model.
constexpr const char* kDefaultEmbeddingModel = "text-embedding-3-small";
constexpr const char* kLocales[] = {"zh-cn", "en"};

int snippetRunes(SqlRunner& db) {
  int n = siteConfigInt(db, "ai_search_detail_snippet_runes", 600);
  // A setting of 0 or less falls back to 600, so a snippet limit is always positive.
  return n > 0 ? n : 600;
}

// What differs between the item and the article refresh.
struct EmbedKind {
  const char* name;  // "item" / "article", in log lines
  stores::EmbeddingOwner owner;
  const char* notFound;       // "item not found"
  // Passed to strf with the locale as its only argument, so each such text must hold exactly one
  // %s.
  const char* noTextsFormat;  // "no i18n content for locale %s"
  std::function<std::optional<EmbedTexts>(SqlRunner&, int64_t, std::string_view)> load;
  std::function<std::string(SqlRunner&, std::string_view locale, const EmbedTexts&)> document;
  std::function<Status(SqlRunner&, int64_t)> upsertPrimary;
  std::function<Status(SqlRunner&, int64_t, const CallContext&)> ensureEnglish;
};

// With the setting off the excerpt stays empty and joinDocument leaves its line out. The
// document's hash changes with it, so the next refresh of each item fetches a new vector.
std::string itemDocument(SqlRunner& db, std::string_view locale, const EmbedTexts& t) {
  std::string excerpt;
  if (siteConfigBool(db, "ai_search_include_detail_snippet", true)) {
    excerpt = ItemDetailPlainFromHTML(t.detail, snippetRunes(db));
  }
  return buildItemEmbedDocumentLocale(locale, t.title, t.intro, excerpt);
}

std::string articleDocument(SqlRunner& db, std::string_view locale, const EmbedTexts& t) {
  return buildArticleEmbedDocumentLocale(locale, t.title, t.intro, ItemDetailPlainFromHTML(t.detail, snippetRunes(db)));
}

// The static object lives until the program ends; scheduleSync relies on that when its background
// job keeps a reference to the kind.
const EmbedKind& itemKind() {
  static const EmbedKind kind{"item",
                              stores::EmbeddingOwner::Item,
                              "item not found",
                              "no i18n content for locale %s",
                              loadItemI18nForEmbed,
                              itemDocument,
                              upsertItemI18nPrimary,
                              ensureItemI18nEnglish};
  return kind;
}

const EmbedKind& articleKind() {
  static const EmbedKind kind{"article",
                              stores::EmbeddingOwner::Article,
                              "article not found",
                              "no article i18n for locale %s",
                              loadArticleI18nForEmbed,
                              articleDocument,
                              upsertArticleI18nPrimary,
                              ensureArticleI18nEnglish};
  return kind;
}

// A change of a vector's state is logged when it fails, whatever the caller does with it.
Status vectorWrite(Status done, std::string_view what) {
  logIfFailed(done, what);
  return done;
}

// Whether the record is published; the error of the kind when it is missing.
Result<bool> recordPublished(SqlRunner& db, const EmbedKind& kind, int64_t id) {
  // The result has two layers: the outer one fails when the read fails, the inner one is empty
  // when the record does not exist.
  auto published = stores::embeddingOwnerPublished(db, kind.owner, id);
  if (!published) return std::unexpected(published.error());
  if (!*published) return fail(kind.notFound);
  return **published;
}

// Brings the vector of one record and locale up to date. The steps run from cheap to costly:
// provider row, published state, texts and stored hash are all checked before the provider is
// called, so an unchanged record costs only database reads.
Status syncEmbeddingRow(SqlRunner& db, const EmbedKind& kind, int64_t id, std::string_view requestedLocale,
                        const CallContext& ai) {
  std::string locale = NormalizeLocale(requestedLocale);
  if (locale.empty()) locale = "zh-cn";
  auto provider = aiEmbedPickProviderRow(db);
  if (!provider) return std::unexpected(provider.error());
  OpenAICompatClient client = providerClient(*provider);
  if (client.base().empty() || client.apiKey.empty()) return fail("provider base_url or api_key empty");

  auto published = recordPublished(db, kind, id);
  if (!published) return std::unexpected(published.error());
  // Checked here as well because this function is also called on its own, without the check in
  // syncI18nAndEmbeddings.
  if (!*published) {
    return vectorWrite(stores::deactivateEmbeddings(db, kind.owner, id, unixNow()), "[ai] deactivating vectors");
  }
  auto texts = kind.load(db, id, locale);
  // The loaders trim the title, so one made only of spaces arrives here as empty and counts as no
  // content.
  if (!texts || texts->title.empty()) return fail(strf(kind.noTextsFormat, locale.c_str()));

  // The labels follow the requested locale even when the loader fell back to other texts: an item
  // without an English copy gives "Title: " followed by its Chinese title.
  const std::string document = kind.document(db, locale, *texts);
  // The hash covers the finished document, so a change to a label or to the snippet length renews
  // the vector just as an edited text does.
  const std::string hash = sha256HexString(document);
  const int64_t providerID = toInt64((*provider)["id"]);
  auto stored = stores::readEmbedding(db, kind.owner, id, locale);
  if (!stored) return std::unexpected(stored.error());
  // The provider is compared too: the same text under another provider still gets a new vector.
  if (*stored && (*stored)->contentHash == hash && (*stored)->providerID == providerID) {
    // The record is published again with the same texts: its vector is current once more.
    if (!(*stored)->active) {
      return vectorWrite(stores::reactivateEmbedding(db, kind.owner, id, locale, unixNow()),
                         "[ai] reactivating a vector");
    }
    return {};
  }

  std::string model = rowText(*provider, "embedding_model");
  if (model.empty()) model = kDefaultEmbeddingModel;
  // The context for this one request is derived from the caller's with kAICallDeadline. A failure
  // returns before the upsert, so the stored vector stays as it was.
  auto vec = client.CreateEmbeddings(ai.within(kAICallDeadline), model, document);
  if (!vec) return std::unexpected(vec.error());
  List components(vec->begin(), vec->end());
  // The vector is stored as a JSON array together with its length, model, provider and hash; the
  // next refresh compares the last two.
  return stores::upsertEmbedding(
      db, kind.owner, id, locale,
      {providerID, model, static_cast<int64_t>(vec->size()), encodeJSON(Value(std::move(components))), hash},
      unixNow());
}

// verbose logs the failures of the steps that do not end the refresh.
Status syncI18nAndEmbeddings(SqlRunner& db, const EmbedKind& kind, int64_t id, bool verbose, const CallContext& ai) {
  auto published = recordPublished(db, kind, id);
  if (!published) return std::unexpected(published.error());
  // Runs before a provider is looked up, so the vectors of an unpublished record are deactivated
  // even when no provider can be picked.
  if (!*published) {
    return vectorWrite(stores::deactivateEmbeddings(db, kind.owner, id, unixNow()), "[ai] deactivating vectors");
  }
  // The primary texts come first and are the one step after the published check whose failure ends
  // the refresh.
  if (auto st = kind.upsertPrimary(db, id); !st) return st;
  // Comes before the loop so that an English text made now is embedded in the same run. After a
  // failure the loop still handles "en" with whatever texts the loader finds.
  if (auto st = kind.ensureEnglish(db, id, ai); !st && verbose) {
    logf("[ai_i18n] %s %lld en translate: %s", kind.name, static_cast<long long>(id), st.error().message.c_str());
  }
  for (const char* locale : kLocales) {
    // A failure in one locale does not keep the other from being refreshed.
    if (auto st = syncEmbeddingRow(db, kind, id, locale, ai); !st && verbose) {
      logf("[ai_i18n] %s %lld locale %s embed: %s", kind.name, static_cast<long long>(id), locale,
           st.error().message.c_str());
    }
  }
  // Success does not mean that the vectors are current: a failed translation or embedding shows up
  // only in the log, and only when verbose is set.
  return {};
}

void scheduleSync(BackgroundCalls& calls, std::shared_ptr<Database> db, bool verbose, const EmbedKind& kind,
                  int64_t id) {
  // The job holds its own shared_ptr, so the database object outlives the caller that scheduled
  // the job.
  calls.run(OutsideService::AI, kAIRefreshTimeout,
            strf("[ai_embed] sync %s %lld", kind.name, static_cast<long long>(id)),
            [db, verbose, &kind, id](Result<CallContext> ai) {
              if (id <= 0) return;
              // The call may be handed an error instead of a context; nothing is refreshed then,
              // and the error is logged like a failed refresh.
              Status st = ai ? syncI18nAndEmbeddings(*db, kind, id, verbose, *ai) : Status(std::unexpected(ai.error()));
              if (!st && verbose) {
                logf("[ai_embed] sync %s %lld: %s", kind.name, static_cast<long long>(id), st.error().message.c_str());
              }
            });
}

// The first two lines are written even when their texts are blank, the third only when it has
// text. Title "A", a blank intro and no excerpt give "Title: A", a line break and "Intro: ".
std::string joinDocument(std::string_view l1, std::string_view t1, std::string_view l2, std::string_view t2,
                         std::string_view l3, std::string_view t3) {
  std::string out =
      std::string(l1) + std::string(utf8::trimSpace(t1)) + "\n" + std::string(l2) + std::string(utf8::trimSpace(t2));
  if (std::string_view excerpt = utf8::trimSpace(t3); !excerpt.empty()) {
    out += "\n" + std::string(l3) + std::string(excerpt);
  }
  return out;
}

}  // namespace

std::string buildItemEmbedDocumentLocale(std::string_view locale, std::string_view title, std::string_view intro,
                                         std::string_view excerpt) {
  if (locale == "en") return joinDocument("Title: ", title, "Intro: ", intro, "Summary: ", excerpt);
  return joinDocument("标题：", title, "简介：", intro, "详情摘要：", excerpt);
}

std::string buildArticleEmbedDocumentLocale(std::string_view locale, std::string_view title, std::string_view summary,
                                            std::string_view excerpt) {
  if (locale == "en") return joinDocument("Title: ", title, "Summary: ", summary, "Excerpt: ", excerpt);
  return joinDocument("标题：", title, "摘要：", summary, "正文摘要：", excerpt);
}

// Looks for a titled copy in the requested locale, then in Chinese, then takes the item's own
// texts. The own texts are returned even with a blank title, which syncEmbeddingRow then refuses.
std::optional<EmbedTexts> loadItemI18nForEmbed(SqlRunner& db, int64_t itemID, std::string_view locale) {
  std::string code = NormalizeLocale(locale);
  if (code.empty()) code = "zh-cn";
  // A copy counts when it has a title; a failed read counts as no copy, like a missing one.
  auto copy = [&](std::string_view in) -> std::optional<stores::ItemTexts> {
    auto found = stores::itemTranslation(db, itemID, in);
    if (!found || !*found || utf8::trimSpace((*found)->texts.title).empty()) return std::nullopt;
    return (*found)->texts;
  };
  std::optional<stores::ItemTexts> texts = copy(code);
  // Skipped when Chinese was the locale just tried, which would only repeat the same read.
  if (!texts && code != "zh-cn") texts = copy("zh-cn");
  if (!texts) {
    auto own = stores::itemTexts(db, itemID);
    if (!own || !*own) return std::nullopt;
    texts = std::move(**own);
  }
  return EmbedTexts{utf8::trimmedCopy(texts->title), utf8::trimmedCopy(texts->intro),
                    utf8::trimmedCopy(texts->detailHTML)};
}

std::optional<EmbedTexts> loadArticleI18nForEmbed(SqlRunner& db, int64_t articleID, std::string_view locale) {
  std::string code = NormalizeLocale(locale);
  if (code.empty()) code = "zh-cn";
  // A translation whose title is not blank, else the Chinese one, else the article itself; a
  // failed read ends the search, and the caller reports it as a missing text.
  auto texts = [](const auto& t) {
    std::string body = utf8::trimmedCopy(t.contentHtml);
    if (body.empty()) body = utf8::trimmedCopy(t.contentRaw);
    return EmbedTexts{utf8::trimmedCopy(t.title), utf8::trimmedCopy(t.summary), std::move(body)};
  };
  for (const std::string& tried : {code, std::string("zh-cn")}) {
    auto translation = stores::findArticleTranslation(db, articleID, tried);
    if (!translation) return std::nullopt;
    if (*translation && !utf8::trimSpace((*translation)->title).empty()) return texts(**translation);
    // When the requested locale is Chinese the list holds it twice; this stops after the first
    // try.
    if (tried == "zh-cn") break;
  }
  // Reached when no tried translation has a title; the article's own title is not checked here.
  auto article = stores::findArticle(db, articleID);
  if (!article || !*article) return std::nullopt;
  return texts(**article);
}

// Refreshes a single locale and returns its failure to the caller, unlike the full refresh, which
// logs it at most.
Status syncItemEmbeddingRow(SqlRunner& db, int64_t itemID, std::string_view locale, const CallContext& ai) {
  return syncEmbeddingRow(db, itemKind(), itemID, locale, ai);
}
Status syncArticleEmbeddingRow(SqlRunner& db, int64_t articleID, std::string_view locale, const CallContext& ai) {
  return syncEmbeddingRow(db, articleKind(), articleID, locale, ai);
}
Status syncItemI18nAndEmbeddings(SqlRunner& db, int64_t itemID, bool verbose, const CallContext& ai) {
  return syncI18nAndEmbeddings(db, itemKind(), itemID, verbose, ai);
}
Status syncArticleI18nAndEmbeddings(SqlRunner& db, int64_t articleID, bool verbose, const CallContext& ai) {
  return syncI18nAndEmbeddings(db, articleKind(), articleID, verbose, ai);
}
// Returns without the outcome of the refresh; a failure of the job is logged only when verbose is
// set.
void aiScheduleSyncItemEmbedding(BackgroundCalls& calls, std::shared_ptr<Database> db, bool verbose, int64_t itemID) {
  scheduleSync(calls, std::move(db), verbose, itemKind(), itemID);
}
void aiScheduleSyncArticleEmbedding(BackgroundCalls& calls, std::shared_ptr<Database> db, bool verbose,
                                    int64_t articleID) {
  scheduleSync(calls, std::move(db), verbose, articleKind(), articleID);
}

}  // namespace vt::services
