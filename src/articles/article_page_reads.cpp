/*
 * Gathers what an article page needs into one shared, read-only value and picks from it the
 * comments a given viewer may see. articlePageReads comes first and goes through the kept values
 * when the runner has them; articleCommentsFor then works on its result. Held comments of all
 * members sit in that shared value, so callers must go through articleCommentsFor rather than show
 * them directly. The database is asked again for comments only when a member's own might lie
 * beyond the held ones kept.
 */
#include "articles/article_page_reads.h"

#include <algorithm>
#include <set>
#include <string>

#include "articles/article_interactions.h"
#include "db/convert.h"
#include "db/kept/kept_reads.h"
#include "db/kept/kept_values.h"
#include "platform/base/utf8.h"
#include "services/records/article_attachments.h"
#include "services/tags/tag_relations.h"
#include "stores/articles/article_reads.h"
#include "stores/tags/tag_registry.h"

namespace vt::articles {

using namespace vt::db;

namespace {

// Held comments kept per article; an article with more reads a viewer's own per page.
constexpr int64_t kKeptHeldComments = 200;

using ArticlePageReadsPtr = std::shared_ptr<const ArticlePageReads>;

// The change groups must cover everything readArticlePage reads. A read added there without its
// group here would leave pages showing old values after a change.
struct KeptArticlePages {
  explicit KeptArticlePages(KeptValues& kept)
      : reads(kept.changes(), 4096,
              groups(ChangeGroup::Articles, ChangeGroup::ArticleCounters, ChangeGroup::Tags, ChangeGroup::Comments,
                     ChangeGroup::Users, ChangeGroup::ItemFiles, ChangeGroup::Settings),
              kept.offPathReads(KeptKind::ArticlePages)) {}
  // None: no such article.
  KeptReads<std::optional<ArticlePageReadsPtr>> reads;
};

Result<std::vector<ArticleTagView>> articleTags(SqlRunner& db, int64_t articleID) {
  auto tags = services::LoadArticleTags(db, articleID);
  if (!tags) return std::unexpected(tags.error());
  std::vector<ArticleTagView> out;
  // The keys are collected in a first pass and checked with one call, then a second pass marks
  // which tags may be linked. The set folds repeated keys, while the list keeps each tag in its
  // order.
  std::set<std::string> keys;
  for (const Value& tag : *tags) {
    out.push_back({.tag = toString(tag["Tag"]), .key = utf8::trimmedCopy(toString(tag["Key"]))});
    keys.insert(out.back().key);
  }
  auto enabled = stores::enabledTagKeys(db, keys);
  if (!enabled) return std::unexpected(enabled.error());
  for (ArticleTagView& tag : out) tag.linked = enabled->contains(tag.key);
  return out;
}

// A missing article is a successful empty result, not an error, so the caller can answer "not
// found" apart from a failed read. Any failed part fails the whole, so a page is never built from
// half its data.
Result<std::optional<ArticlePageReadsPtr>> readArticlePage(SqlRunner& db, int64_t articleID) {
  auto found = stores::findArticleEntry(db, articleID);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::optional<ArticlePageReadsPtr>();
  auto tags = articleTags(db, articleID);
  if (!tags) return std::unexpected(tags.error());
  auto downloads = services::articleLoadDownloadAttachments(db, articleID);
  if (!downloads) return std::unexpected(downloads.error());
  auto visible =
      stores::listArticleCommentsOfStatus(db, articleID, stores::CommentStatus::Visible, kArticlePageCommentLimit);
  if (!visible) return std::unexpected(visible.error());
  // One more than the limit is asked for, to learn whether there are more: 201 rows are cut to 200
  // and allHeld becomes false, while exactly 200 leave it true.
  auto held = stores::listArticleCommentsOfStatus(db, articleID, stores::CommentStatus::Pending, kKeptHeldComments + 1);
  if (!held) return std::unexpected(held.error());
  auto reads = std::make_shared<ArticlePageReads>(ArticlePageReads{.entry = std::move(**found),
                                                                   .tags = std::move(*tags),
                                                                   .downloads = std::move(*downloads),
                                                                   .visible = std::move(*visible),
                                                                   .held = std::move(*held)});
  if (reads->held.size() > static_cast<std::size_t>(kKeptHeldComments)) {
    reads->held.resize(kKeptHeldComments);
    reads->allHeld = false;
  }
  // The value is completed while it can still be changed and leaves as a pointer to const, since
  // pages for different viewers share it.
  return std::optional<ArticlePageReadsPtr>(std::move(reads));
}

// Comments of the same second fall back to the higher id, which gives the sort a fixed order.
bool newerFirst(const stores::ArticleCommentEntry& a, const stores::ArticleCommentEntry& b) {
  return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
}

}  // namespace

Result<std::optional<ArticlePageReadsPtr>> articlePageReads(SqlRunner& db, int64_t articleID) {
  auto read = [&db, articleID] { return readArticlePage(db, articleID); };
  KeptArticlePages* kept = keptOf<KeptArticlePages>(db);
  // Without a kept store the same read runs directly, so the result has the same form either way.
  return kept ? kept->reads.getOrError(std::to_string(articleID), read) : read();
}

Result<std::vector<stores::ArticleCommentEntry>> articleCommentsFor(SqlRunner& db, const ArticlePageReads& reads,
                                                                    int64_t viewerID) {
  // A member's own held comment may be among those cut off, so the database is asked for that
  // member. Guests have no held comments to find and need no such read.
  if (viewerID > 0 && !reads.allHeld) {
    return stores::listArticlePageComments(db, reads.entry.article.id, viewerID, kArticlePageCommentLimit);
  }
  // A copy, because the shared reads must not take on one viewer's held comments.
  std::vector<stores::ArticleCommentEntry> shown = reads.visible;
  if (viewerID <= 0) return shown;
  const std::size_t before = shown.size();
  for (const stores::ArticleCommentEntry& comment : reads.held) {
    if (comment.userID == viewerID) shown.push_back(comment);
  }
  // Nothing of the viewer's was added, so the list keeps the order it was read in and needs no
  // sorting.
  if (shown.size() == before) return shown;
  std::sort(shown.begin(), shown.end(), newerFirst);
  // Own held comments count towards the limit: with a full list and two of them added, the two
  // oldest of the merged list drop out. The minimum keeps resize from padding a shorter list with
  // blank comments.
  shown.resize(std::min(shown.size(), static_cast<std::size_t>(kArticlePageCommentLimit)));
  return shown;
}

}  // namespace vt::articles
