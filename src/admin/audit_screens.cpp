/*
 * Runs the item audit: the filtered queue, the screen of one item, single and bulk decisions, and
 * the archive download. The queue's filters are kept as text, which feeds the store filter, the
 * page links and the form alike. Screens of one item go through withItem, which loads it and
 * answers a missing one, before their own step runs. Decisions are carried out by adminApproveItem
 * and adminRejectItem, and this code turns their outcomes into replies or a bulk tally. Work that
 * belongs to other areas comes in through AuditServices, whose functions may be unset.
 */
#include "admin/audit_screens.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "admin/admin_list_view.h"
#include "admin/admin_reply.h"
#include "admin/audit_decisions.h"
#include "admin/audit_detail_view.h"
#include "core/i18n/seeded_names.h"
#include "core/i18n/translate.h"
#include "core/settings/site_settings.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "core/web/posted_ids.h"
#include "core/web/request_helpers.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/admin/admin_action_log.h"
#include "services/admin/day_bounds.h"
#include "services/markdown/markdown.h"
#include "services/records/item_values.h"
#include "stores/dicts/dict_choices.h"
#include "stores/items/item_admin_list.h"
#include "stores/items/item_reads.h"
#include "stores/items/item_record.h"
#include "stores/items/item_relations.h"
#include "stores/items/item_screenshots.h"
#include "stores/users/user_reads.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// The filters of the queue as the query gives them, echoed back to the page.
struct ItemAuditFilters {
  // The status "1" holds when the query names no status. The other filters start empty and then do
  // not narrow the queue.
  std::string status = "1", itemType, userID, q, from, to;
  int64_t page = 1;

  static ItemAuditFilters read(const http::Values& query) {
    ItemAuditFilters f;
    // Without the has test, a query lacking status would replace the default with an empty text.
    if (query.has("status")) f.status = utf8::trimmedCopy(query.get("status"));
    f.itemType = utf8::trimmedCopy(query.get("item_type"));
    f.userID = utf8::trimmedCopy(query.get("user_id"));
    f.q = utf8::trimmedCopy(query.get("q"));
    f.from = utf8::trimmedCopy(query.get("from"));
    f.to = utf8::trimmedCopy(query.get("to"));
    // The lower bound turns page 0 or a negative page into 1, so the offset cannot be negative.
    // The upper bound keeps (page - 1) * kAuditPageSize within int64_t, however large a page the
    // query asks for.
    f.page = std::clamp<int64_t>(parseInt64Clamped(query.get("page")), 1,
                                 std::numeric_limits<int64_t>::max() / kAuditPageSize);
    return f;
  }

  // The queue with these filters on another page; empty outside 1..totalPages.
  std::string pageURL(int64_t target, int64_t totalPages) const {
    // This is how the first and last pages lose a link: page 1 asks for 0, and page 3 of 3 asks
    // for 4. With no pages at all, every target is refused.
    if (target < 1 || target > totalPages) return "";
    http::Values v;
    // Pointers avoid copying the texts. Empty filters are left out of the link, which keeps it
    // short.
    for (auto [name, value] : {std::pair<const char*, const std::string*>{"status", &status},
                               {"item_type", &itemType},
                               {"user_id", &userID},
                               {"q", &q},
                               {"from", &from},
                               {"to", &to}}) {
      if (!value->empty()) v.add(name, *value);
    }
    v.add("page", std::to_string(target));
    return "/admin/audit?" + v.encode();
  }

  // Translates the texts for the store. The value "-1" means no restriction for status and type,
  // so that field is left unset, as it is for an empty type or user.
  stores::AuditQueueFilter storeFilter() const {
    stores::AuditQueueFilter out;
    if (status != "-1") out.status = parseInt64Clamped(status);
    if (!itemType.empty() && itemType != "-1") out.itemType = parseInt64Clamped(itemType);
    if (!userID.empty()) out.userID = parseInt64Clamped(userID);
    out.titleContains = q;
    // A negative result from either day parser is raised to 0, so the store is not given a
    // negative time bound.
    out.createdFrom = std::max<int64_t>(parseDayStartUnix(from), 0);
    out.createdTo = std::max<int64_t>(parseDayEndUnix(to), 0);
    return out;
  }
};

struct AuditListView {
  AdminList<stores::AdminItemEntry> items;
  ItemAuditFilters filters;
};

Value queueEntryValue(const stores::AdminItemEntry& entry) {
  Map out = itemHeadingValues(entry.item);
  out.insert({{"user_id", entry.userID}, {"submitter_name", entry.userName}, {"created_at", entry.createdAt}});
  return out;
}

Map auditListData(const AuditListView& view) {
  Map data = adminListData(view.items, queueEntryValue);
  const ItemAuditFilters& f = view.filters;
  // The filters go back as the trimmed texts that were read, not as the parsed numbers, so the
  // form shows what was entered. Empty ones are included, which gives the template all six keys on
  // every request.
  for (auto [key, value] : {std::pair<const char*, const std::string*>{"QStatus", &f.status},
                            {"QItemType", &f.itemType},
                            {"QUserID", &f.userID},
                            {"QQ", &f.q},
                            {"QFrom", &f.from},
                            {"QTo", &f.to}}) {
    data.insert_or_assign(key, *value);
  }
  return data;
}

std::string publicBaseURL(SqlRunner& db, const Config* config) {
  // A null config or one without r2 supplies an empty fallback. The trailing slashes are removed
  // afterwards because screenshotValue joins base and key with its own slash; an empty base leaves
  // the screenshots without URLs.
  std::string base = effectiveR2PublicURL(db, config && config->r2 ? config->r2->publicURL : "");
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// The row's name in the page's language whatever its status; "" for none.
Result<std::string> dictName(SqlRunner& db, stores::DictTable table, int64_t id) {
  auto names = stores::dictNamesByID(db, table, id, stores::DictRowScope::Any);
  // A failed read is passed on as an error, while a row that does not exist just gives an empty
  // name.
  if (!names) return std::unexpected(names.error());
  return *names ? dictRowName(CurrentLocale(), (*names)->slug, (*names)->nameZh, (*names)->nameEn) : "";
}

// The item a new version replaces, for comparing; none for an ordinary item.
Result<std::optional<stores::ItemRecord>> replacedItem(SqlRunner& db, const stores::ItemRecord& item) {
  // An id of 0 or less marks an item that replaces nothing. A replaced item that can no longer be
  // found also comes back empty, so the screen shows none.
  if (item.replacesItemID <= 0) return std::nullopt;
  return stores::itemByID(db, item.replacesItemID);
}

// The item's own lists and names on the detail screen.
Status readDetailLists(SqlRunner& db, const Config* config, int64_t itemID, AuditDetailView& view) {
  // The caller must have set view.item, since the replaced item, language and system are looked up
  // from it. All reads that can fail come first and the view is filled after them, so an error
  // leaves the view as it was.
  auto categories = stores::itemCategoryEntries(db, itemID);
  if (!categories) return std::unexpected(categories.error());
  auto databases = stores::itemDatabaseEntries(db, itemID);
  if (!databases) return std::unexpected(databases.error());
  auto screenshots = stores::itemScreenshots(db, itemID);
  if (!screenshots) return std::unexpected(screenshots.error());
  auto replaces = replacedItem(db, view.item);
  if (!replaces) return std::unexpected(replaces.error());
  auto mainLang = dictName(db, stores::DictTable::CodeLangs, view.item.mainLangID);
  if (!mainLang) return std::unexpected(mainLang.error());
  auto os = dictName(db, stores::DictTable::OS, view.item.osID);
  if (!os) return std::unexpected(os.error());
  view.categories = std::move(*categories);
  view.databases = std::move(*databases);
  view.locale = CurrentLocale();
  view.screenshots = std::move(*screenshots);
  view.publicBaseURL = publicBaseURL(db, config);
  view.replaces = std::move(*replaces);
  view.mainLangName = std::move(*mainLang);
  view.osName = std::move(*os);
  return {};
}

void renderItemAuditDetail(const http::Request& req, http::Response& res, SqlRunner& db, const Config* config,
                           int64_t itemID, const stores::ItemRecord& item, const AuditServices& services) {
  AuditDetailView view{.item = item};
  if (Status read = readDetailLists(db, config, itemID, view); !read) {
    return respondError(req, res, read.error());
  }
  // A submitter since deleted shows no name; a failed read is not taken for one.
  auto user = stores::readUserByID(db, item.userID);
  if (!user) return respondError(req, res, user.error());
  // The first star opens the Result and the second the optional inside it. With no user the
  // submitter stays empty and the template gets null.
  if (*user) view.submitter = **user;
  // Without this service the screen still opens, with an empty list of download rows.
  if (services.downloadViews) view.downloadRows = services.downloadViews(db, itemID, item);
  // Both templates get the same data; embed=1 changes only which one is used.
  const bool embed = utf8::trimmedCopy(req.query().get("embed")) == "1";
  renderHTML(req, res, embed ? "admin/audit_detail_embed.html" : "admin/audit_detail.html",
             baseTemplateData(req, T("handlers.admin_audit.detail_title"), "admin",
                              adminScreenData(req, "audit", auditDetailData(view))));
}

// Decides one item and replies. Refusals lead back to the item's own screen, so the reviewer can
// correct the form, and a success leads to the queue.
void decideOne(const http::Request& req, http::Response& res, const MemberContext& ctx, std::string_view idText,
               int64_t itemID, const stores::ItemRecord& item, const AuditServices& services) {
  const std::string action = utf8::trimmedCopy(req.form().get("action"));
  const std::string back = "/admin/audit/" + std::string(idText);
  Status outcome;
  std::string doneKey;
  if (action == "reject") {
    // Trimming comes before the test, so a reason of spaces alone counts as missing. Shortening
    // comes last and respects character boundaries, because a plain byte cut could split a UTF-8
    // character.
    std::string reason = utf8::trimmedCopy(req.form().get("reject_reason"));
    if (reason.empty()) return adminActionReply(req, res, 400, T("handlers.admin_audit.need_reason"), back);
    outcome = adminRejectItem(req, ctx, itemID, item, cutBytesAtCharBoundary(reason, kRejectReasonMaxBytes));
    doneKey = "handlers.admin_audit.rejected";
  } else if (action == "approve") {
    outcome = adminApproveItem(req, ctx, itemID, item, services);
    doneKey = "handlers.admin_audit.approved";
  } else {
    if (adminIsAjax(req)) return jsonMsg(res, 400, false, T("handlers.admin_audit.bad_action"));
    return res.error(400, "bad action");
  }
  // A Conflict means the item is no longer pending, which is an ordinary refusal with a message to
  // show. Other kinds are real failures and go to the error reply.
  if (!outcome && outcome.error().kind != ErrorKind::Conflict) return respondError(req, res, outcome.error());
  if (!outcome) return adminActionReply(req, res, 400, outcome.error().message, back);
  adminActionReply(req, res, 200, T(doneKey), "/admin/audit");
}

// The item the path names, for any of its screens; an unknown one (or no id) is answered with the
// 404 page, a failed read with the error reply.
void withItem(http::Request& req, http::Response& res, SqlRunner& db, int64_t itemID,
              const std::function<void(int64_t itemID, const stores::ItemRecord& item)>& screen) {
  // An id of 0 or less skips the query and takes the same path as an id that finds nothing.
  auto item = itemID > 0 ? stores::itemByID(db, itemID) : Result<std::optional<stores::ItemRecord>>(std::nullopt);
  if (!item) return respondError(req, res, item.error());
  if (!*item) return renderNotFound(req, res);
  // The screen runs before this returns, so callers may capture their locals by reference. The
  // item lives only for this call, and a screen must not keep a reference to it.
  screen(itemID, **item);
}

}  // namespace

void adminAuditList(http::Request& req, http::Response& res, const MemberContext& ctx) {
  Database& db = ctx.db();

  const ItemAuditFilters f = ItemAuditFilters::read(req.query());
  // One filter serves both the count and the page, so the number of pages fits the rows shown.
  const stores::AuditQueueFilter filter = f.storeFilter();
  auto count = stores::countAuditQueue(db, filter);
  if (!count) return respondError(req, res, count.error());
  const int64_t total = *count;
  auto rows = stores::auditQueuePage(db, filter, kAuditPageSize, (f.page - 1) * kAuditPageSize);
  if (!rows) return respondError(req, res, rows.error());

  // Unlike the other lists, an empty queue shows no pages.
  const int64_t totalPages = (total + kAuditPageSize - 1) / kAuditPageSize;
  // The page count rounds up: with a page size of 30, 61 items would give 3 pages, and 0 items
  // give 0, which leaves both links empty.
  const AuditListView view{.items = {.rows = std::move(*rows),
                                     .pager = {.total = total,
                                               .page = f.page,
                                               .pageSize = kAuditPageSize,
                                               .totalPages = totalPages,
                                               .prevURL = f.pageURL(f.page - 1, totalPages),
                                               .nextURL = f.pageURL(f.page + 1, totalPages)}},
                           .filters = f};
  renderHTML(
      req, res, "admin/audit_list.html",
      baseTemplateData(req, T("admin.audit.title"), "admin", adminScreenData(req, "audit", auditListData(view))));
}

void adminAuditBulk(http::Request& req, http::Response& res, const MemberContext& ctx, const AuditServices& services) {
  Database& db = ctx.db();
  const http::Values& form = req.form();
  const std::string action = utf8::trimmedCopy(form.get("action"));
  const std::vector<std::string> ticked = form.all("ids");
  std::string reason = utf8::trimmedCopy(form.get("reject_reason"));
  // All checks on the form come before the loop, so a request with a missing reason or an unknown
  // action changes no item.
  if (ticked.empty()) return adminActionReply(req, res, 400, T("handlers.admin_audit.need_pick"), "/admin/audit");
  if (action == "bulk_reject") {
    if (reason.empty()) return adminActionReply(req, res, 400, T("handlers.admin_audit.need_reason"), "/admin/audit");
    // Shortened once here, so every item in the batch is rejected with the same text.
    reason = cutBytesAtCharBoundary(reason, kRejectReasonMaxBytes);
  } else if (action != "bulk_approve") {
    if (adminIsAjax(req)) return jsonMsg(res, 400, false, T("handlers.admin_audit.bad_action"));
    return res.error(400, "bad action");
  }

  const std::vector<int64_t> ids = postedIDs(ticked, kBulkActionMaxIDs).ids;
  AdminBulkTally tally;
  // If 5 boxes were posted and one was a repeat and one not an id, ids holds 3 and the tally
  // starts with 2 skipped.
  tally.skipped = static_cast<int64_t>(ticked.size() - ids.size());  // no item id, a repeat or past the limit
  // Each item is loaded and decided separately, with no transaction around the batch. A failure on
  // one neither stops the later ones nor takes back those already decided.
  for (int64_t itemID : ids) {
    auto item = stores::itemByID(db, itemID);
    if (!item) {
      // A failed read goes into the tally as an error, unlike an item that does not exist, which
      // is only skipped.
      tally.record(std::unexpected(item.error()));
      continue;
    }
    if (!*item) {
      ++tally.skipped;
      continue;
    }
    // Only bulk_reject and bulk_approve get this far, so the other branch is an approval. The item
    // passed on was read just above, which keeps the time for a competing decision short.
    tally.record(action == "bulk_reject" ? adminRejectItem(req, ctx, itemID, **item, reason)
                                         : adminApproveItem(req, ctx, itemID, **item, services));
  }
  const std::string summary = tally.summary("handlers.admin_audit");
  // One decided item is enough for a 200, and the summary tells about the rest. A batch in which
  // nothing was decided answers 400 to a script, while a form post is redirected with the summary
  // in both cases.
  if (adminIsAjax(req)) return jsonMsg(res, tally.done > 0 ? 200 : 400, tally.done > 0, summary);
  res.redirect(req, withFlash("/admin/audit?status=1", summary), 302);
}

void adminAuditDetail(http::Request& req, http::Response& res, const MemberContext& ctx, std::string_view id,
                      const AuditServices& services) {
  withItem(req, res, ctx.db(), parseInt64Clamped(id), [&](int64_t itemID, const stores::ItemRecord& item) {
    renderItemAuditDetail(req, res, ctx.db(), &ctx.config(), itemID, item, services);
  });
}

void adminAuditDecide(http::Request& req, http::Response& res, const MemberContext& ctx, std::string_view id,
                      const AuditServices& services) {
  withItem(req, res, ctx.db(), parseInt64Clamped(id), [&](int64_t itemID, const stores::ItemRecord& item) {
    // The path's own text goes along with the parsed number because decideOne builds the return
    // link from it.
    decideOne(req, res, ctx, id, itemID, item, services);
  });
}

void adminAuditArchiveDownload(http::Request& req, http::Response& res, const MemberContext& ctx, std::string_view id,
                               const AuditServices& services) {
  const int64_t itemID = parseInt64Clamped(id);
  const int64_t fileID = parseInt64Clamped(req.query().get("file_id"));
  // Both ids must be positive before anything is read, so a missing or zero file_id ends here with
  // a 400.
  if (itemID <= 0 || fileID <= 0) return res.error(400, "bad request");
  Database& db = ctx.db();
  withItem(req, res, db, itemID, [&](int64_t, const stores::ItemRecord& item) {
    // Ownership is tested before the redirect, so a valid file id of another item is refused with
    // 403. An unset service counts as a refusal, not as permission.
    if (!services.ownsArchiveFile || !services.ownsArchiveFile(db, itemID, fileID, item)) {
      return res.error(403, T("handlers.admin_audit.file_not_owned"));
    }
    // A true result means the service has already written the response, so nothing may be sent
    // after it. A false one leaves the reply to this code.
    if (!services.redirectArchiveFile || !services.redirectArchiveFile(req, res, ctx, fileID)) {
      return res.error(404, T("handlers.admin_audit.file_unavailable"));
    }
    // Reached only once the redirect was given, so refused and unavailable downloads leave no
    // entry in the admin log.
    writeAdminLog(ctx, req, "item.audit_download", "audit",
                  strf("item_id=%lld file_id=%lld", static_cast<long long>(itemID), static_cast<long long>(fileID)));
  });
}

}  // namespace vt::admin
