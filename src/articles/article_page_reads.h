#pragma once
// What an article page reads of its article, kept per article (db/kept/kept_reads.h) for every
// viewer: the row with its author and cover, its tags, its attachments and its comments, read again
// after a change of any of them. A viewer's own comments held for review are picked from the held
// ones kept beside the visible ones, so a page asks the database nothing while its article stands.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "articles/article_tag_views.h"
#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "stores/articles/article_record.h"
#include "stores/comments/comment_lists.h"

namespace vt::articles {

struct ArticlePageReads {
  stores::ArticleEntry entry;
  std::vector<ArticleTagView> tags;
  List downloads;
  std::vector<stores::ArticleCommentEntry> visible;  // the newest, at most the page's limit
  std::vector<stores::ArticleCommentEntry> held;     // held for review, newest first
  bool allHeld = true;                               // false: more are held than kept
};

// The article's page reads, or none when there is no such article.
Result<std::optional<std::shared_ptr<const ArticlePageReads>>> articlePageReads(db::SqlRunner& db, int64_t articleID);

// The comments viewerID (0: a guest) sees on the page: the visible ones and their own held for
// review, newest first, at most the page's limit.
Result<std::vector<stores::ArticleCommentEntry>> articleCommentsFor(db::SqlRunner& db, const ArticlePageReads& reads,
                                                                    int64_t viewerID);

}  // namespace vt::articles
