#pragma once
// The author's article list and the member's favourite articles as their handlers build them,
// and their template values.
#include <string>
#include <string_view>
#include <vector>

#include "articles/article_tag_views.h"
#include "core/view/list_pager.h"
#include "platform/base/value.h"
#include "stores/articles/article_record.h"
#include "stores/votes/favorite_lists.h"

namespace vt::articles {

struct OwnArticleRowView {
  stores::ArticleRecord article;
  std::string coverURL;
  std::vector<ArticleTagView> tags;
};

struct UserArticlesPageView {
  core::UserCenterList<OwnArticleRowView> articles;
  std::string filterStatus, filterQ;
  std::string flash;  // the `ok` query value
};

struct FavoriteArticleRowView {
  stores::FavoriteArticleEntry favorite;
  std::string coverURL;
};

// Each row with its labels, links (under `refSecret`) and what its author may still do (edit,
// delete), by status.
Map userArticlesPageData(const UserArticlesPageView& view, std::string_view refSecret);
// Each favourite marked valid only while the article is published.
Map userArticleFavoritesPageData(const core::UserCenterList<FavoriteArticleRowView>& favorites,
                                 std::string_view refSecret);

}  // namespace vt::articles
