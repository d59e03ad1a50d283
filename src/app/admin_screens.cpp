/*
 * Builds the route table of the back office and registers it on the router under one set of access
 * replies. Each request goes from its table entry to a screen function; where a screen needs work
 * from other modules (archive indexing, AI refreshes, object storage, tags), a small lambda adds a
 * services object to the usual request, response and context. Those services objects and the table
 * are function-local statics, built on first use and shared by later requests, so they hold
 * functions and no request state. What belongs to one request, such as its database handle, is
 * passed in at the call.
 */
#include "app/admin_screens.h"

#include "accounts/item_save.h"
#include "accounts/item_submit_values.h"
#include "accounts/oauth_status.h"
#include "admin/action_log_screen.h"
#include "admin/article_audit_screens.h"
#include "admin/articles_screen.h"
#include "admin/audit_screens.h"
#include "admin/dict_screens.h"
#include "admin/groups_screen.h"
#include "admin/hub_console.h"
#include "admin/item_edit_screen.h"
#include "admin/items_screen.h"
#include "admin/login_alert.h"
#include "admin/moderation_screens.h"
#include "admin/monitoring_screens.h"
#include "admin/site_embed_screen.h"
#include "admin/tags_screen.h"
#include "admin/users_screen.h"
#include "catalogue/download_audit.h"
#include "catalogue/download_redirect.h"
#include "core/view/render.h"
#include "helpdesk/inquiry_screens.h"
#include "helpdesk/staff_desk.h"
#include "services/ai/ai_embeddings.h"
#include "services/archive_index/archive_index_queue.h"
#include "services/archive_index/archive_index_state.h"
#include "services/site_work/site_work.h"
#include "services/storage/r2_object_store.h"
#include "services/storage/r2_settings.h"
#include "sitepages/product_agreement.h"
#include "sitepages/site_pages_screen.h"
#include "sitesettings/announcements_screen.h"
#include "sitesettings/config_screen.h"

namespace vt {

using namespace accounts;
using namespace admin;
using namespace catalogue;
using namespace helpdesk;
using namespace sitepages;
using namespace sitesettings;
using namespace db;
using namespace services;
using namespace core;
using namespace net;

namespace {

// An AI refresh outlives the request that asks for it: it keeps the request's database handle and
// runs on the site's background calls.
using AIRefresh = void (*)(BackgroundCalls& calls, std::shared_ptr<Database> db, bool verbose, int64_t id);
// Only the function pointer is captured. The background calls, the database handle and the debug
// flag are taken from the context when a screen asks for the refresh, which is why one wrapped
// function can sit in a static services object and serve different requests.
std::function<void(const RouteContext&, int64_t)> onRequestDatabase(AIRefresh refresh) {
  return
      [refresh](const RouteContext& ctx, int64_t id) { refresh(ctx.work().calls(), ctx.dbHandle(), ctx.debug(), id); };
}

// The reference stays valid for the rest of the process, and C++ makes the first construction safe
// when two requests arrive together. A member added here must not capture anything of a single
// request.
const AuditServices& siteAuditServices() {
  static const AuditServices services{
      .scheduleAIRefresh = onRequestDatabase(aiScheduleSyncItemEmbedding),
      .kickArchiveIndex = [](SqlRunner& db, int64_t fileID) { kickArchiveIndexIfNeeded(db, fileID, true); },
      .downloadViews = buildAdminAuditDownloadViews,
      .ownsArchiveFile = auditItemOwnsArchiveFile,
      .redirectArchiveFile = redirectArchiveFileByID,
  };
  return services;
}

// A screen of one audit item, with the site's audit services.
AdminRouteScreen auditScreen(void (*screen)(http::Request&, http::Response&, const MemberContext&, std::string_view,
                                            const AuditServices&)) {
  // The screen pointer is captured by value because the returned handler outlives this call. The
  // services are fetched inside the handler, so building the route table does not construct them.
  return [screen](http::Request& req, http::Response& res, const MemberContext& ctx) {
    // The id is passed on as the text found in the path: "audit/{id}" matched with 42 gives "42",
    // not a number. The screen receives a view, to be used during the call and not stored.
    screen(req, res, ctx, req.pathValue("id"), siteAuditServices());
  };
}

// Without storage settings there is no store to delete from; the objects stay where they are.
Status purgeItemObjectKeysFromR2(const CallContext& call, SqlRunner& db, const Config* config,
                                 const std::vector<std::string>& keys) {
  // With no keys the purge succeeds before the settings are read or a client is made.
  if (keys.empty()) return {};
  // Resolved again on each purge from the database and the configuration passed in, so no client
  // or credentials are held between calls.
  auto r2 = effectiveR2Config(db, config);
  // Missing settings count as success, so a caller cannot tell from the Status whether objects
  // were deleted. A client that cannot be made is returned as an error instead.
  if (!r2) return {};
  auto client = NewR2S3APIClient(r2->endpoint, r2->region, r2->accessKeyID, r2->secretAccessKey);
  if (!client) return std::unexpected(client.error());
  return R2DeleteObjectKeys(call, **client, r2->bucket, keys);
}

// Uses the same item embedding refresh as the audit services, so an item changed from either set
// of screens is scheduled through the same function.
const ItemAdminServices& siteItemAdminServices() {
  static const ItemAdminServices services{
      .purgeObjects = purgeItemObjectKeysFromR2,
      .enqueueArchiveIndex = EnqueueArchiveIndex,
      .tagsCommaPrefill = submitTagsCommaPrefill,
      .replaceItemTags = replaceItemTagsTx,
      .scheduleAIRefresh = onRequestDatabase(aiScheduleSyncItemEmbedding),
  };
  return services;
}

// Articles have their own embedding refresh; passing the item one here would compile just as well
// and treat an article id as an item id.
const ArticleAuditServices& siteArticleAuditServices() {
  static const ArticleAuditServices services{.scheduleAIRefresh = onRequestDatabase(aiScheduleSyncArticleEmbedding)};
  return services;
}

// A dictionary table's screen: the list, and its save and delete.
AdminRoute dictRoute(std::string path, const DictTableSpec& spec) {
  // The spec is captured by reference and read at each request, long after this function has
  // returned. It must therefore live as long as the table, so a spec function has to return a
  // long-lived object and not a temporary.
  return {std::move(path), true, AdminMethodRule::Any,
          [&spec](http::Request& req, http::Response& res, const MemberContext& ctx) {
            adminDictList(req, res, ctx, spec);
          },
          [&spec](http::Request& req, http::Response& res, const MemberContext& ctx) {
            adminDictActions(req, res, ctx, spec);
          }};
}

}  // namespace

// An entry gives the path below the group, a flag, the method rule, the screen and, where there is
// one, a second screen for the form's actions. A route that takes only POST, such as
// "users/update", has its handler in the first screen's place. A name in braces is read back with
// pathValue, so "items/{id}" matched with 7 gives "7".
const std::vector<AdminRoute>& adminScreenTable() {
  using M = AdminMethodRule;
  static const std::vector<AdminRoute> table{
      {"", false, M::Any, adminDashboard},
      {"stats", false, M::Any, adminStats},
      {"stats/data", false, M::GetElseNotFound, adminStatsData},
      {"users", false, M::Any, adminUsers, adminUserStatus},
      {"users/detail", false, M::GetElseNotFound, adminUserDetailAPI},
      {"users/update", false, M::PostElseNotFound, adminUserUpdateAPI},
      {"users/delete", false, M::PostElseNotFound, adminUserDeleteAPI},
      {"groups", false, M::GetPostElse405, adminGroups, adminGroupActions},
      {"audit", false, M::Any, adminAuditList,
       [](http::Request& req, http::Response& res, const MemberContext& ctx) {
         // A lambda is needed because the action takes a services argument that a table handler's
         // signature does not have; screens without such an argument are listed by name.
         adminAuditBulk(req, res, ctx, siteAuditServices());
       }},
      {"audit/{id}/download", false, M::ReadElse405, auditScreen(adminAuditArchiveDownload)},
      {"audit/{id}", false, M::Any, auditScreen(adminAuditDetail), auditScreen(adminAuditDecide)},
      {"items", false, M::Any, adminItemList,
       [](http::Request& req, http::Response& res, const MemberContext& ctx) {
         adminItemActions(req, res, ctx, siteItemAdminServices());
       }},
      {"items/{id}", false, M::Any,
       [](http::Request& req, http::Response& res, const MemberContext& ctx) {
         adminItemDetail(req, res, ctx, req.pathValue("id"), siteItemAdminServices());
       },
       [](http::Request& req, http::Response& res, const MemberContext& ctx) {
         adminItemSave(req, res, ctx, req.pathValue("id"), siteItemAdminServices());
       }},
      {"article/audit", false, M::Any, adminArticleAuditList},
      {"article/audit/{id}", false, M::Any,
       [](http::Request& req, http::Response& res, const MemberContext& ctx) {
         adminArticleAuditDetail(req, res, ctx, req.pathValue("id"));
       },
       [](http::Request& req, http::Response& res, const MemberContext& ctx) {
         // Only the decision is given services: the detail screen above has no means of scheduling
         // a refresh.
         adminArticleAuditDecide(req, res, ctx, req.pathValue("id"), siteArticleAuditServices());
       }},
      {"articles", false, M::Any, adminArticleList, adminArticleActions},
      {"tags", false, M::ReadPostElse405, adminTags, adminTagActions},
      {"comments", false, M::Any, adminComments, adminCommentActions},
      {"article-comments", false, M::Any, adminArticleComments, adminArticleCommentActions},
      {"reports", false, M::Any, adminReports, adminReportActions},
      {"orders", false, M::Any, adminOrders, adminOrderActions},
      dictRoute("dict/os", dictOSSpec()),
      dictRoute("dict/langs", dictLangsSpec()),
      dictRoute("dict/databases", dictDatabasesSpec()),
      dictRoute("dict/categories", dictCategoriesSpec()),
      {"logs", false, M::Any, adminLogs},
      {"site-embed", false, M::Any, adminSiteEmbed},
      {"version-check", true, M::GetElse405, adminVersionCheck},
      {"version-dismiss", true, M::GetElse405, adminVersionDismiss},
      {"notices-proxy", true, M::GetElse405, adminNoticesProxy},
      {"site-pages", false, M::Any, adminSitePages, adminSitePagesSave},
      {"product-agreement", false, M::ReadElse405, adminProductAgreement},
      {"config", false, M::Any,
       [](http::Request& req, http::Response& res, const MemberContext& ctx) {
         // The OAuth binding data comes from the accounts module and is handed over as a function,
         // which lets the settings screen show it without calling that module by name.
         adminConfig(req, res, ctx, attachOAuthBindPageData);
       },
       adminConfigSave},
      {"announcements", false, M::GetPostElse405, adminAnnouncements, adminAnnouncementActions},
      {"tickets", false, M::GetElse405, adminTickets},
      {"tickets/detail", false, M::GetElseNotFound, adminTicketDetailAPI},
      {"tickets/reply", false, M::PostElseNotFound, adminTicketReply},
      {"tickets/status", false, M::PostElseNotFound, adminTicketStatus},
      {"source-inquiries", false, M::GetElse405, adminSourceInquiries},
      {"source-inquiries/detail", false, M::GetElseNotFound, adminSourceInquiryDetailAPI},
      {"source-inquiries/status", false, M::PostElseNotFound, adminSourceInquiryStatus},
  };
  return table;
}

AccessReplies backOfficeAccess() { return backOfficePage(noteAdminBackOfficeVisit); }

Status registerAdminScreens(http::Router& router) {
  // One access policy covers the whole table, so a route added there gets the same replies and
  // sign-in alert. A registration failure goes back to the caller unchanged.
  return registerAdminRoutes(router, adminScreenTable(), backOfficeAccess());
}

}  // namespace vt
