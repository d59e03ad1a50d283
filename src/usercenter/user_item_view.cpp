/*
 * Shows a member one of their own items. The handler resolves the reference in the path, loads the
 * item, checks its owner and redirects a legacy reference to the public one; ownerItemView then
 * gathers screenshots, download rows, dictionary entries and tags. These are separate reads, and
 * the first that returns an error ends the request with an error reply, so a half-filled page is
 * not drawn.
 */
#include "usercenter/user_item_view.h"

#include "core/refs/public_ref.h"
#include "core/settings/site_settings.h"
#include "core/view/error_reply.h"
#include "core/view/render.h"
#include "db/database.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/downloads/download_form.h"
#include "services/permissions/group_permissions.h"
#include "services/storage/r2_public_url.h"
#include "services/tags/published_tag_counts.h"
#include "services/tags/tag_parse.h"
#include "stores/items/item_reads.h"
#include "stores/items/item_record.h"
#include "stores/items/item_relations.h"
#include "stores/items/item_screenshots.h"
#include "stores/tags/tag_relations.h"
#include "usercenter/user_item_page_view.h"
#include "usercenter/user_pages.h"

namespace vt::usercenter {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

Result<std::vector<ScreenshotView>> screenshots(SqlRunner& db, std::string_view configuredPublicURL, int64_t itemID) {
  // Worked out once, as all the item's screenshots share it.
  const std::string base = effectiveR2PublicURL(db, configuredPublicURL);
  auto shots = stores::itemScreenshots(db, itemID);
  if (!shots) return std::unexpected(shots.error());
  std::vector<ScreenshotView> out;
  for (const stores::ItemScreenshot& shot : *shots) {
    // This copy serves only the link: //a/b.png becomes a/b.png for joining to the base, while
    // objectKey in the view stays as stored.
    std::string key(utf8::trimmedCopy(shot.objectKey));
    while (key.starts_with('/')) key.erase(0, 1);
    const bool ready = stores::fileStatusReady(shot.fileStatus);
    // A preview needs a ready file, a public base and a key with something left after the slashes
    // are dropped; otherwise the link is empty and the screenshot is still listed.
    out.push_back({.sortOrder = shot.sortOrder,
                   .objectKey = shot.objectKey,
                   .fileStatus = shot.fileStatus,
                   .previewURL = ready && !base.empty() && !key.empty() ? buildR2PublicObjectURL(base, key) : ""});
  }
  return out;
}

// The first loop collects the tags and their keys, so that the counts come from one call for all
// keys instead of one per tag.
Result<std::vector<ItemTagView>> itemTags(SqlRunner& db, int64_t itemID) {
  auto labels = stores::listLegacyItemTags(db, itemID);
  if (!labels) return std::unexpected(labels.error());
  std::vector<ItemTagView> tags;
  std::vector<std::string> keys;
  for (const stores::TagLabel& label : *labels) {
    std::string key = NormalizeTagKey(label.key);
    // A label whose key normalizes to nothing is dropped, as there would be no key to count or
    // link by.
    if (key.empty()) continue;
    std::string tag(utf8::trimmedCopy(label.tag));
    // The key stands in for a blank label, so a tag has something to show.
    tags.push_back({.tag = tag.empty() ? key : tag, .key = key});
    keys.push_back(key);
  }
  auto counted = publishedDistinctItemCountByTagKeys(db, keys);
  if (!counted) return std::unexpected(counted.error());
  const TagKeyCounts& counts = *counted;
  for (ItemTagView& tag : tags) {
    // Matched by the normalized key; a key without a count keeps the default 0.
    if (auto hit = counts.find(tag.key); hit != counts.end()) tag.publishedCount = hit->second;
  }
  return tags;
}

// `configuredPublicURL`: the configuration's public base of stored objects.
Result<UserItemPageView> ownerItemView(const http::Request& req, SqlRunner& db, std::string_view configuredPublicURL,
                                       const SessionUser& user, stores::ItemRecord item) {
  const int64_t itemID = item.id;
  UserItemPageView view;
  auto shots = screenshots(db, configuredPublicURL, itemID);
  if (!shots) return std::unexpected(shots.error());
  view.screenshots = std::move(*shots);
  auto downloadRows = downloads::itemDownloadRowsForEdit(db, itemID, item);
  if (!downloadRows) return std::unexpected(downloadRows.error());
  // The rows are read first and then turned into the maps that fill the form, with the member's id
  // passed along.
  auto prefill = downloads::prefDLRowsToMaps(db, user.ID, *downloadRows);
  if (!prefill) return std::unexpected(prefill.error());
  view.downloadRows = std::move(*prefill);
  auto categories = stores::itemCategoryEntries(db, itemID);
  if (!categories) return std::unexpected(categories.error());
  view.categories = std::move(*categories);
  auto databases = stores::itemDatabaseEntries(db, itemID);
  if (!databases) return std::unexpected(databases.error());
  view.databases = std::move(*databases);
  auto tags = itemTags(db, itemID);
  if (!tags) return std::unexpected(tags.error());
  view.tags = std::move(*tags);
  // Trimming makes a detail of blanks alone count as empty, so DetailHas becomes false for it.
  view.detailMarkdown = utf8::trimmedCopy(item.detailText);
  view.pending = item.status == stores::ItemStatus::Pending;
  // Only the exact value 1 counts as a save.
  view.saved = req.query().get("ok") == "1";
  // Gives a plain bool, so there is no error to pass on as with the reads above. It reflects the
  // group's right alone, not the item's status.
  view.canDeleteOwn = GroupHasPermission(db, user.GroupID, "item.delete_own");
  // Must stay last: the lines above still read the item, and the move leaves its strings
  // unspecified.
  view.item = std::move(item);
  return view;
}

}  // namespace

void HandleUserItemMine(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser* user = &ctx.user();
  const std::string refSecret = ctx.refSecret();
  const PathSegmentId seg = parsePathSegment(RefKind::Item, utf8::trimmedCopy(req.pathValue("ref")), refSecret);
  Database& db = ctx.db();
  if (seg.id < 1) return renderNotFound(req, res);
  auto failed = [&](const Error& error) { respondError(req, res, error); };
  auto item = stores::itemByID(db, seg.id);
  if (!item) return failed(item.error());
  // A missing item and another member's item get the same answer as an unreadable reference, so
  // the page does not reveal which ids exist.
  if (!*item || (*item)->userID != user->ID) return renderNotFound(req, res);
  if (seg.legacy) {
    // Placed after the owner check, so only the owner is given the public reference. If none can
    // be made, the page is shown under the legacy address instead of failing.
    if (auto ref = encodePublicRef(RefKind::Item, seg.id, refSecret); ref && !ref->empty()) {
      const std::string path = "/user/item/" + *ref;
      // The query string is carried over; without it an ok=1 would be lost and the saved message
      // would not appear.
      return res.redirect(req, req.rawQuery.empty() ? path : path + "?" + req.rawQuery, 302);
    }
  }
  // Without an R2 configuration the base passed on is empty. The item is moved out, so it must not
  // be read after this call.
  auto view = ownerItemView(req, db, ctx.config().r2 ? ctx.config().r2->publicURL : "", *user, std::move(**item));
  if (!view) return failed(view.error());
  renderUserCenterPage(req, res, "user/item_view.html", "user_item_view_title", userItemPageData(*view));
}

}  // namespace vt::usercenter
