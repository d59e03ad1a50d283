/*
 * Shows the back office's item list and carries out the actions posted from it. The list side
 * turns the query into one store filter, counts and reads a page of rows with it, and renders the
 * whole page or just the list fragment. The action side picks a branch by the posted `_action`;
 * single and bulk actions run the same per-item operations and differ only in how outcomes are
 * reported. Binding an archive has its own path, with its checks first, then one transaction, then
 * the admin log.
 */
#include "admin/items_screen.h"

#include <ctime>

#include "admin/admin_list_view.h"
#include "admin/admin_reply.h"
#include "admin/item_actions.h"
#include "admin/screen_texts.h"
#include "admin/tabbed_list_query.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "core/web/posted_ids.h"
#include "core/web/request_helpers.h"
#include "db/convert.h"
#include "db/database.h"
#include "db/transaction.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/admin/admin_action_log.h"
#include "services/admin/day_bounds.h"
#include "services/records/item_values.h"
#include "stores/items/item_admin_list.h"
#include "stores/items/item_file_reads.h"
#include "stores/items/item_reads.h"
#include "stores/items/item_writes.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

constexpr const char* kItemsPath = "/admin/items";

// The store's filter for the list's query; the title search keeps its pattern characters.
stores::AdminItemFilter itemListFilter(const TabbedListQuery& f) {
  using Tab = stores::AdminItemFilter::Tab;
  // An empty or unknown tab falls through to Published, so a mistyped tab still gives a list.
  // "all" means published or offline, not every status an item can have.
  stores::AdminItemFilter out;
  out.tab = f.tab == "all"         ? Tab::PublishedOrOffline
            : f.tab == "offline"   ? Tab::Offline
            : f.tab == "recommend" ? Tab::Recommended
                                   : Tab::Published;
  // Without a user id in the query the filter's own default stands, so the list is not narrowed to
  // one owner.
  if (!f.userID.empty()) out.userID = parseInt64Clamped(f.userID);
  out.titleContains = f.q;
  return out;
}

// What the template data is built from. The secret is used only to encode each row's `soft_ref`
// and is not itself put into the data.
struct ItemsScreenView {
  AdminList<stores::AdminItemEntry> items;
  TabbedListQuery filters;
  std::string refSecret;
};

Value itemRowValue(const stores::AdminItemEntry& entry, std::string_view refSecret) {
  // Starts from the item's heading values and adds the list's own columns. An id that cannot be
  // encoded gives an empty `soft_ref`, so one such row does not fail the whole list.
  Map out = itemHeadingValues(entry.item);
  out.insert({{"user_id", entry.userID},
              {"owner_name", entry.userName},
              {"is_recommend", entry.isRecommend},
              {"access_mode", entry.accessMode},
              {"price_cents", entry.priceCents},
              {"price_currency", entry.priceCurrency},
              {"download_count", entry.downloadCount},
              {"soft_ref", encodePublicRef(RefKind::Item, entry.item.id, refSecret).value_or("")},
              {"updated_at_str", localDateTimeText(entry.updatedAt)}});
  return out;
}

Map itemsScreenData(const ItemsScreenView& view) {
  Map data = adminListData(view.items,
                           [&](const stores::AdminItemEntry& entry) { return itemRowValue(entry, view.refSecret); });
  view.filters.putFilters(data);
  return data;
}

void renderItemList(const http::Request& req, http::Response& res, const MemberContext& ctx) {
  Database& db = ctx.db();
  const TabbedListQuery f = TabbedListQuery::read(req.query(), kAdminItemsPageSize);
  // The count and the page read share this filter, so the pager's total describes the same
  // selection as the rows.
  const stores::AdminItemFilter filter = itemListFilter(f);
  auto total = stores::countAdminItems(db, filter);
  if (!total) return respondError(req, res, total.error());
  // Pages count from 1 and the offset from 0: page 1 starts at offset 0, page 3 at (3 - 1) * 30 =
  // 60.
  auto rows = stores::adminItemsPage(db, filter, kAdminItemsPageSize, (f.page - 1) * kAdminItemsPageSize);
  if (!rows) return respondError(req, res, rows.error());
  const ItemsScreenView view{
      .items = {.rows = std::move(*rows), .pager = f.pager(kItemsPath, *total, kAdminItemsPageSize)},
      .filters = f,
      .refSecret = ctx.refSecret()};
  // Both conditions are needed: an ordinary visit to an address with partial=1 still gets the full
  // page, not a bare fragment.
  const bool partial = adminIsAjax(req) && utf8::trimmedCopy(req.query().get("partial")) == "1";
  renderHTML(
      req, res, partial ? "admin/items_list_partial.html" : "admin/items_list.html",
      baseTemplateData(req, itemsText("page_title"), "admin", adminScreenData(req, "items", itemsScreenData(view))));
  // A refreshed fragment is never shown again from a cache.
  if (partial) res.setHeader("Cache-Control", "no-store");
}

using ItemOperation = std::function<Result<std::string>(int64_t itemID)>;

// Applies the operation to every ticked id; a bad id or a refusal counts as skipped.
void applyToTicked(const http::Request& req, http::Response& res, const ItemOperation& operation) {
  const std::vector<std::string> ticked = req.form().all("ids");
  if (ticked.empty()) return adminActionReply(req, res, 400, itemsText("need_check"), kItemsPath);
  // Ids that are dropped here still count. With 5 ticked and 3 left after postedIDs, the tally
  // starts at 2 skipped, so the summary accounts for all 5.
  const std::vector<int64_t> ids = postedIDs(ticked, kBulkActionMaxIDs).ids;
  AdminBulkTally tally;
  tally.skipped = static_cast<int64_t>(ticked.size() - ids.size());  // no item id, a repeat or past the limit
  // Each id runs on its own, with no transaction around the loop: a refusal neither stops the
  // later ids nor undoes the earlier ones.
  for (int64_t id : ids) {
    auto outcome = operation(id);
    // Only success or error is recorded; the text an operation returns for a single item is not
    // used in bulk.
    tally.record(outcome ? Status{} : Status(std::unexpected(outcome.error())));
  }
  // One success is enough for 200: 1 done and 4 skipped answers 200, while 0 done answers 400 with
  // the same kind of summary.
  adminActionReply(req, res, tally.done > 0 ? 200 : 400, tally.summary("handlers.admin_items"), kItemsPath);
}

std::string itemPath(int64_t id) { return std::string(kItemsPath) + "/" + std::to_string(id); }

// Makes an uploaded archive, free or already the item's, the item's archive.
void bindArchive(const http::Request& req, http::Response& res, const MemberContext& ctx, int64_t itemID) {
  Database& db = ctx.db();
  const int64_t fileID = parseInt64Clamped(utf8::trimmedCopy(req.form().get("file_id")));
  // Both ids must be at least 1. Zero has a meaning of its own below, where a file's itemID of 0
  // marks it as belonging to no item.
  if (itemID < 1 || fileID < 1) return adminActionReply(req, res, 400, itemsText("need_ids"), kItemsPath);
  const std::string back = itemPath(itemID);
  auto refuse = [&](std::string_view key) { adminActionReply(req, res, 400, itemsText(key), back); };
  auto failed = [&](const Error& error) { respondError(req, res, error); };
  // A file may not be handed to an item that does not exist; it would be lost to every owner.
  auto item = stores::itemByID(db, itemID);
  if (!item) return failed(item.error());
  // A failed read and an absent item are separate cases. The absent one returns to the list, since
  // the item has no page to go back to.
  if (!*item) return adminActionReply(req, res, 400, itemsText("not_found"), kItemsPath);
  auto file = stores::itemFileByID(db, fileID);
  if (!file) return failed(file.error());
  if (!*file) return refuse("file_missing");
  const stores::ItemFile& stored = **file;
  // A file held by another item gets the same text as a missing one. For item 9, a file with
  // itemID 0 or 9 passes and one with itemID 7 is refused.
  if (stored.itemID != 0 && stored.itemID != itemID) return refuse("file_missing");
  if (stored.kind != "archive") return refuse("need_archive");
  if (stored.status != "ready") return refuse("need_ready");
  // The file's owner and the item's archive are written in one transaction, and an error from
  // either step is returned out of it, so that one is not changed without the other.
  auto bound = withTransaction(db, [&](Transaction& tx) -> Status {
    if (auto moved = stores::bindFileToItem(tx, fileID, itemID); !moved) return std::unexpected(moved.error());
    auto set = stores::setItemArchiveFile(tx, itemID, fileID, static_cast<int64_t>(std::time(nullptr)));
    if (!set) return std::unexpected(set.error());
    return {};
  });
  if (!bound) return failed(bound.error());
  // Logged only once the transaction has succeeded; refused and failed attempts return earlier and
  // leave no entry here.
  writeAdminLog(
      ctx, req, "item.bind_archive", "items",
      strf("item_id=%lld archive_file_id=%lld", static_cast<long long>(itemID), static_cast<long long>(fileID)));
  adminActionReply(req, res, 200, itemsText("saved"), back);
}

void actOnItems(const http::Request& req, http::Response& res, const MemberContext& ctx,
                const ItemAdminServices& services) {
  const std::string action = utf8::trimmedCopy(req.form().get("_action"));
  const int64_t id = parseInt64Clamped(utf8::trimmedCopy(req.form().get("id")));
  // These wrap the per-item functions in the one shape that both the single branches and
  // applyToTicked call.
  auto offline = [&](int64_t item) { return adminItemOfflineOne(req, ctx, item); };
  auto toggle = [&](int64_t item) { return adminItemToggleRecOne(req, ctx, item); };
  auto remove = [&](int64_t item) { return adminItemDeleteOne(req, ctx, item, services); };
  auto reply = [&](const Result<std::string>& outcome, const std::string& target) {
    // A Conflict is a refusal the administrator can read, so its message goes back with 400. Other
    // errors go to the general error reply.
    if (!outcome && outcome.error().kind != ErrorKind::Conflict) return respondError(req, res, outcome.error());
    if (!outcome) return adminActionReply(req, res, 400, outcome.error().message, target);
    adminActionReply(req, res, 200, *outcome, target);
  };
  if (action == "offline") return reply(offline(id), kItemsPath);
  if (action == "toggle_rec") return reply(toggle(id), kItemsPath);
  if (action == "delete") return reply(remove(id), kItemsPath);
  if (action == "bulk_offline") return applyToTicked(req, res, offline);
  if (action == "bulk_toggle_rec") return applyToTicked(req, res, toggle);
  if (action == "bulk_delete") return applyToTicked(req, res, remove);
  // Returns to the item's own page, where the other single actions return to the list; without a
  // positive id there is no such page, so the list is used.
  if (action == "reindex_zip") {
    return reply(adminItemReindexOne(req, ctx, id, services), id > 0 ? itemPath(id) : kItemsPath);
  }
  if (action == "bind_archive") return bindArchive(req, res, ctx, id);
  // An unknown action changes nothing and does not redirect: AJAX callers get JSON, others a plain
  // 400.
  if (adminIsAjax(req)) return jsonMsg(res, 400, false, itemsText("bad_action"));
  res.error(400, "bad action");
}

}  // namespace

void adminItemList(http::Request& req, http::Response& res, const MemberContext& ctx) { renderItemList(req, res, ctx); }

void adminItemActions(http::Request& req, http::Response& res, const MemberContext& ctx,
                      const ItemAdminServices& services) {
  actOnItems(req, res, ctx, services);
}

}  // namespace vt::admin
