/*
 * Serves the item detail page, addressed by reference or by number. Both handlers resolve an id
 * and pass it to servePublishedItemDetail, which loads the item and picks one of two paths.
 * Members who may share a page get a kept rendering with their own values written in; the others
 * get a page built for this request. Both paths go through publicItemPageView, publicItemPageData
 * and itemPage, so a change to the page's data reaches both.
 */
#include "catalogue/item_page.h"

#include "catalogue/item_member_page.h"
#include "catalogue/item_path_ids.h"
#include "catalogue/item_published.h"
#include "catalogue/item_view_data.h"
#include "catalogue/votes.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/session/absolute_url.h"
#include "core/view/error_reply.h"
#include "core/view/kept_member_pages.h"
#include "core/view/render.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/downloads/download_views.h"
#include "services/markdown/markdown.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// Passed as the snippet limit for the description, which also serves as the sharing description.
constexpr int kDescriptionRunes = 160;

void addItemPaths(Map& data, int64_t itemID, std::string_view refSecret) {
  auto encoded = encodePublicRef(RefKind::Item, itemID, refSecret);
  // When no reference can be made the page is still shown: the item path becomes "/" and the
  // download path "#", while the numeric path keeps working. itemPage relies on that "/" to notice
  // the missing reference.
  std::string ref = encoded ? *encoded : "";
  data["PublicItemPath"] = strf("/item/%lld", static_cast<long long>(itemID));
  data["ItemRef"] = ref;
  data["SoftItemPath"] = ref.empty() ? "/" : "/soft/" + ref;
  data["SoftDownloadPath"] = ref.empty() ? "#" : "/soft/" + ref + "/download";
  data["PublicDownloadPath"] = downloads::downloadPathForItem(itemID, refSecret);
  data["DownloadPath"] = downloads::downloadPathForItem(itemID, refSecret);
}

// What an item page reads: every group but the members' own marks and the article figures.
constexpr db::ChangeGroups kItemPageReads =
    db::kAllChangeGroups &
    ~db::groups(db::ChangeGroup::ViewerMarks, db::ChangeGroup::ArticleCounters, db::ChangeGroup::ArticleViews);

// The page's frame around its data: title, canonical address, description and sharing fields.
TemplateData itemPage(const http::Request& req, const RouteContext& ctx, const stores::ItemRecord& record, bool preview,
                      Map data) {
  // Must come first, since the canonical address below is chosen from the paths it sets.
  addItemPaths(data, record.id, ctx.refSecret());
  std::string title = record.title;
  if (preview) title += T("item_admin_preview_title_suffix");
  std::string canonical;
  // A preview gets no canonical address and is marked noindex further down. Otherwise the
  // reference path is preferred, and item 42 without a reference falls back to "/item/42".
  if (!preview) {
    std::string path(utf8::trimSpace(data["SoftItemPath"].asString()));
    if (path.empty() || path == "/") path = data["PublicItemPath"].asString();
    canonical = absoluteURL(req, path);
  }
  std::string description = ItemIntroBrowseSnippet(record.intro, kDescriptionRunes);
  // Copied out now because data is moved into the page next.
  std::string ogImage = data["OgImage"].asString();

  TemplateData page = baseTemplateData(req, title, "item", std::move(data));
  if (!canonical.empty()) page.insert_or_assign("CanonicalURL", canonical);
  page.insert_or_assign("Description", description);
  page.insert_or_assign(
      "SEO", Map{{"OgTitle", title}, {"OgDescription", description}, {"OgImage", ogImage}, {"RobotsNoindex", preview}});
  return page;
}

// A member's view of the page members share, rendered once and kept.
void serveMemberItemPage(const http::Request& req, http::Response& res, const RouteContext& ctx,
                         const stores::ItemRecord& record) {
  Database& db = ctx.db();
  // The function renders the page when no kept one can be used. Whatever it puts in the page is
  // seen by other members too, so values of the current viewer have to be replaced by placeholders
  // before rendering.
  auto page = keptMemberPage<kItemPageReads>(req, &ctx.config(), db, [&]() -> Result<PartedPagePtr> {
    auto view = publicItemPageView(db, &ctx.config(), record, ctx.viewer(), "", false);
    if (!view) return std::unexpected(view.error());
    Map data = publicItemPageData(*view);
    // Runs after the data is complete and before the frame is built around it; frameForMembers
    // then does the same for the frame's own values.
    markItemPageViewer(data);
    TemplateData frame = itemPage(req, ctx, record, false, std::move(data));
    frameForMembers(frame);
    return renderParted(req, "public/item_detail.html", std::move(frame));
  });
  if (!page) return respondError(req, res, page.error());
  // Read on each request, outside the kept rendering, so a member's new vote or favourite shows
  // without rendering the page again.
  auto values = itemPageViewerValues(db, record, *ctx.viewer());
  if (!values) return respondError(req, res, values.error());
  writeParted(res, **page, *values);
}

}  // namespace

void servePublishedItemDetail(const http::Request& req, http::Response& res, const RouteContext& ctx, int64_t itemID) {
  Database& db = ctx.db();
  const std::optional<SessionUser>& viewer = ctx.viewer();
  auto item = viewableItem(db, viewer, itemID);
  if (!item) return respondError(req, res, item.error());
  // A successful read without an item is answered as not found, unlike a failed read above.
  if (!*item) return renderNotFound(req, res);
  // Refers into item, which must stay in scope until the reply is written.
  const stores::ItemRecord& record = (*item)->item;
  const bool preview = (*item)->adminPreview;
  // Decided before access is confirmed and before the full view is built, so the shared path skips
  // both.
  if (sharesMemberItemPage(viewer, record, preview)) return serveMemberItemPage(req, res, ctx, record);
  // A member's page of their own shows what their rank, ownership or purchase grants.
  if (Status confirmed = ctx.confirmAccess(); !confirmed) return respondError(req, res, confirmed.error());

  // A key made for this reply has no votes yet: only the votes of a key the browser sent are read.
  std::string guestKey;
  // A guest without a usable key gets a new one as a cookie while guestKey stays empty for this
  // reply. On the next request the browser sends that key, and it is then used to read the guest's
  // votes.
  if (!viewer) {
    GuestVoteKey guest = guestVoteKey(req);
    if (guest.fresh)
      res.setCookie(voteAnonCookie(std::move(guest.key)));
    else
      guestKey = std::move(guest.key);
  }
  auto view = publicItemPageView(db, &ctx.config(), record, viewer, guestKey, preview);
  if (!view) return respondError(req, res, view.error());
  renderHTML(req, res, "public/item_detail.html", itemPage(req, ctx, record, preview, publicItemPageData(*view)));
}

void HandlePublicSoftItem(http::Request& req, http::Response& res, const RouteContext& ctx) {
  // An id that is not positive means the path named no item, so it ends as not found without a
  // database read of the item.
  int64_t id = itemIDFromRefPath(req, ctx);
  if (id <= 0) return renderNotFound(req, res);
  servePublishedItemDetail(req, res, ctx, id);
}

void HandlePublicItem(http::Request& req, http::Response& res, const RouteContext& ctx) {
  int64_t id = itemIDFromNumericPath(req);
  if (id <= 0) return renderNotFound(req, res);
  servePublishedItemDetail(req, res, ctx, id);
}

}  // namespace vt::catalogue
