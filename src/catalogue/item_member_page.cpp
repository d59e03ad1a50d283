/*
 * Lets one rendered item page serve many members by separating out what differs between them.
 * sharesMemberItemPage decides who may get it, markItemPageViewer puts placeholders in the page
 * data before rendering, and itemPageViewerValues reads the values that fill them for each
 * request. The last two must agree on names: a field added to one needs its counterpart in the
 * other.
 */
#include "catalogue/item_member_page.h"

#include <string_view>
#include <vector>

#include "catalogue/item_view_sections.h"
#include "core/view/kept_member_pages.h"
#include "core/view/page_data.h"
#include "platform/tmpl/viewer_parts.h"
#include "stores/votes/viewer_marks.h"

namespace vt::catalogue {

namespace {

// The page's values of the viewer's own: on the item, and on each comment.
constexpr std::string_view kItemViewerFields[] = {"Liked", "Disliked", "IsFav", "FollowingAuthor"};
// Used both for the placeholders and for the keys of the values, so that each comment's marks meet
// at the same name.
constexpr std::string_view kCommentLiked = "CommentLiked";
constexpr std::string_view kCommentDisliked = "CommentDisliked";

}  // namespace

bool sharesMemberItemPage(const std::optional<core::SessionUser>& viewer, const stores::ItemRecord& item,
                          bool preview) {
  // The viewer is tested first because the later conditions dereference it; guests therefore get
  // false.
  return viewer && !preview && !viewer->isAdmin() && viewer->ID != item.userID && !item.paidAccess();
}

void markItemPageViewer(Map& data) {
  // Overwrites the values of the member for whom the page data was built, so they do not end up in
  // the shared page.
  for (std::string_view field : kItemViewerFields) {
    data.insert_or_assign(std::string(field), tmpl::viewerValue(field));
  }
  data.insert_or_assign("Comments",
                        core::withEntryPlaceholders(data["Comments"].asList(), {kCommentLiked, kCommentDisliked}));
}

Result<Map> itemPageViewerValues(db::SqlRunner& db, const stores::ItemRecord& item, const core::SessionUser& viewer) {
  auto comments = itemComments(db, item.id);
  if (!comments) return std::unexpected(comments.error());
  std::vector<int64_t> commentIDs;
  for (const stores::ItemCommentEntry& c : (*comments)->read) commentIDs.push_back(c.id);
  // The marks on the item, its comments and its author are read in one call. An author id below 1
  // is passed as 0, for an item without a member as author.
  auto marks = stores::readViewerMarks(db, {.voter = stores::VoterKey{viewer.ID, ""},
                                            .target = stores::VoteTarget::Item,
                                            .targetID = item.id,
                                            .commentTarget = stores::VoteTarget::ItemComment,
                                            .commentIDs = std::move(commentIDs),
                                            .favorite = stores::FavoriteTarget::Item,
                                            .authorID = item.userID >= 1 ? item.userID : 0});
  if (!marks) return std::unexpected(marks.error());
  Map values = core::frameViewerValues(viewer);
  values.insert_or_assign("Liked", marks->votes.liked);
  values.insert_or_assign("Disliked", marks->votes.disliked);
  values.insert_or_assign("IsFav", marks->favorite);
  values.insert_or_assign("FollowingAuthor", marks->followingAuthor);
  // Each comment gets its own pair of keys, made from the field name and the comment id.
  for (const auto& [id, flags] : marks->commentVotes) {
    values.insert_or_assign(core::entryViewerKey(kCommentLiked, id), flags.liked);
    values.insert_or_assign(core::entryViewerKey(kCommentDisliked, id), flags.disliked);
  }
  return values;
}

}  // namespace vt::catalogue
