#pragma once
// The lists of the item page, each as the page shows it.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "catalogue/kept_views.h"
#include "core/session/session_user.h"
#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "stores/comments/comment_lists.h"
#include "stores/dicts/dict_rows.h"
#include "stores/items/item_record.h"
#include "stores/tags/tag_record.h"
#include "stores/votes/vote_rows.h"

namespace vt::catalogue {

// Ready screenshots (URL) in their order; empty without a public base URL.
Result<List> itemScreens(db::SqlRunner& db, int64_t itemID, std::string_view publicBase);
// Shown dictionary entries (rows of name_zh, name_en where held, slug) as links: Name in the
// locale, URL to the list filtered by filterKey.
List itemDictLinks(const std::vector<stores::DictEntry>& entries, std::string_view filterKey, std::string_view locale);
// Tag, Key and URL (its hub, empty when the tag is not enabled) of each tag with a key.
List itemTagLinks(const std::vector<stores::TagLabel>& tags, const std::set<std::string>& enabledKeys);
// The visible comments (at most 30, best score, negative as 0, then newest first), kept between
// requests.
using ItemComments = std::shared_ptr<const KeptWithViews<std::vector<stores::ItemCommentEntry>>>;
Result<ItemComments> itemComments(db::SqlRunner& db, int64_t itemID);
// Their views with the viewer's votes on each (by comment id): ID, Content, Created, Username,
// BehaviorDisplay, CommentLiked and CommentDisliked.
Value itemCommentViews(const ItemComments& comments, const std::map<int64_t, stores::VoteFlags>& votes);
// At most 8 other published items sharing the main language or a category, most downloaded first,
// linked under `refSecret`.
Result<List> itemRelated(db::SqlRunner& db, const stores::ItemRecord& item, std::string_view locale,
                         std::string_view refSecret);

}  // namespace vt::catalogue
