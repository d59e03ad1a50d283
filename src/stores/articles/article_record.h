#pragma once
// Articles (vt_articles): the record, its status codes and the row as the lists show it.
#include <cstdint>
#include <string>

namespace vt::stores {

enum class ArticleStatus : int { Draft = 0, Pending = 1, Published = 2, Rejected = 3, Offline = 4, Deleted = 9 };

// The stored code; every code but 2 is HTML.
enum ArticleFormat : int { kArticleFormatHTML = 1, kArticleFormatMarkdown = 2 };

struct ArticleRecord {
  int64_t id = 0;
  int64_t userID = 0;
  std::string title{};
  std::string summary{};
  int64_t coverFileID = 0;  // 0 for none
  int64_t contentFormat = kArticleFormatMarkdown;
  std::string contentRaw{};  // lists leave the two bodies empty
  std::string contentHtml{};
  ArticleStatus status = ArticleStatus::Draft;
  bool recommended = false;
  int64_t viewCount = 0;
  int64_t likeCount = 0;
  int64_t dislikeCount = 0;
  int64_t publishedAt = 0;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  std::string rejectReason{};  // empty when none was given
  int64_t auditorID = 0;
  int64_t auditedAt = 0;
};

// An article with its author's user name (empty when the account is gone) and the object key of
// its cover when the cover file is ready (empty otherwise; only the lists that show covers read it).
struct ArticleEntry {
  ArticleRecord article;
  std::string author{};
  std::string coverKey{};
};

}  // namespace vt::stores
