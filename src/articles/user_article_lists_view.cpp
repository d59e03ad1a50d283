/*
 * Turns the author's own articles and the member's favourites into the maps their page templates
 * read. Each public function hands its list to userCenterListData with a converter for one row,
 * then adds the keys that belong to the page as a whole, such as ActiveNav and PageSize. Cover
 * URLs and tags arrive already resolved in the row views; labels and links are worked out here.
 */
#include "articles/user_article_lists_view.h"

#include "articles/article_links.h"
#include "core/i18n/translate.h"
#include "core/view/view_values.h"
#include "services/admin/day_bounds.h"
#include "services/records/article_records.h"

namespace vt::articles {

using namespace vt::services;
using namespace vt::core;

namespace {

Value listTagValue(const ArticleTagView& tag) { return Map{{"Tag", tag.tag}, {"Key", tag.key}}; }

Value ownArticleRowValue(const OwnArticleRowView& row, std::string_view refSecret) {
  const stores::ArticleRecord& a = row.article;
  // An empty ref leaves EditURL empty too, so the template never gets a link that ends in a bare
  // `?id=`.
  const std::string ref = articleRefOrEmpty(a.id, refSecret);
  // CanEdit and CanDelete follow from the status alone. Nothing here compares the author with the
  // viewer, so the rows passed in must already be the member's own.
  return Map{{"ID", a.id},
             {"Title", a.title},
             {"Status", static_cast<int64_t>(a.status)},
             {"StatusLabel", articleStatusLabel(a.status)},
             {"FormatLabel", articleFormatLabel(a.contentFormat)},
             {"CreatedAt", a.createdAt},
             {"CreatedHuman", localDateTimeText(a.createdAt)},
             {"RejectReason", a.rejectReason},
             {"CoverURL", row.coverURL},
             {"Tags", listOf(row.tags, listTagValue)},
             {"CanEdit", articleEditableByAuthor(a.status)},
             {"CanDelete", articleDeletableByAuthor(a.status)},
             {"DetailURL", articleDetailURL(a.id, refSecret)},
             {"EditURL", ref.empty() ? "" : "/user/article/submit?id=" + ref}};
}

}  // namespace

Map userArticlesPageData(const UserArticlesPageView& view, std::string_view refSecret) {
  Map data = userCenterListData(view.articles,
                                [&](const OwnArticleRowView& row) { return ownArticleRowValue(row, refSecret); });
  data.insert_or_assign("ActiveNav", "articles");
  data.insert_or_assign("FilterStatus", view.filterStatus);
  data.insert_or_assign("FilterQ", view.filterQ);
  data.insert_or_assign("Flash", view.flash);
  data.insert_or_assign("PageSize", kUserCenterPageSize);
  return data;
}

Map userArticleFavoritesPageData(const UserCenterList<FavoriteArticleRowView>& favorites, std::string_view refSecret) {
  // Looked up once before the rows are converted, because the text is the same for each of them.
  const std::string invalidTip = T("article_fav_invalid");
  Map data = userCenterListData(favorites, [&](const FavoriteArticleRowView& row) -> Value {
    const stores::FavoriteArticleEntry& f = row.favorite;
    // DetailURL and InvalidTip are filled in whether or not the article is still published, so the
    // template has to read Valid to know which one applies.
    return Map{{"ArticleID", f.articleID},
               {"ArticleRef", articleRefOrEmpty(f.articleID, refSecret)},
               {"Title", f.title},
               {"Author", f.username},
               {"FavAt", f.createdAt},
               {"FavHuman", f.favHuman},
               {"CoverURL", row.coverURL},
               {"Valid", f.status == static_cast<int64_t>(stores::ArticleStatus::Published)},
               {"DetailURL", articleDetailURL(f.articleID, refSecret)},
               {"InvalidTip", invalidTip}};
  });
  data.insert_or_assign("ActiveNav", "article_favorites");
  data.insert_or_assign("PageSize", kUserCenterPageSize);
  return data;
}

}  // namespace vt::articles
