#include "app/routes.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "accounts/captcha_checks.h"
#include "accounts/item_submit_page.h"
#include "accounts/login.h"
#include "accounts/logout.h"
#include "accounts/oauth_flow.h"
#include "accounts/oauth_status.h"
#include "accounts/profile_page.h"
#include "accounts/register.h"
#include "accounts/security_page.h"
#include "accounts/upload_api.h"
#include "admin/ipgeo_upgrade.h"
#include "admin/login_alert.h"
#include "admin/monitoring_screens.h"
#include "admin/software_upgrade.h"
#include "articleeditor/article_delete.h"
#include "articleeditor/article_submit_page.h"
#include "articleeditor/drelmo_relay.h"
#include "app/admin_screens.h"
#include "articles/article_comments.h"
#include "articles/article_favorites.h"
#include "articles/article_list_page.h"
#include "articles/article_page.h"
#include "articles/article_votes.h"
#include "articles/user_article_lists.h"
#include "catalogue/archive_tree_api.h"
#include "catalogue/browse_routes.h"
#include "catalogue/comments.h"
#include "catalogue/download_redirect.h"
#include "catalogue/favorite.h"
#include "catalogue/home.h"
#include "catalogue/item_page.h"
#include "catalogue/qrcode_endpoint.h"
#include "catalogue/reports.h"
#include "catalogue/search_suggest.h"
#include "catalogue/tag_counts.h"
#include "catalogue/tag_hub.h"
#include "catalogue/votes.h"
#include "core/i18n/locale_switch.h"
#include "core/web/absolute_url.h"
#include "helpdesk/source_inquiry_api.h"
#include "helpdesk/staff_desk.h"
#include "helpdesk/user_tickets_api.h"
#include "helpdesk/user_tickets_page.h"
#include "services/admin/admin_guards.h"
#include "services/admin/site_embed_api.h"
#include "setup/install_final.h"
#include "setup/install_setup_code.h"
#include "setup/install_wizard.h"
#include "setup/schema_import.h"
#include "sitepages/crawler_files.h"
#include "sitepages/public_pages.h"
#include "sitesettings/announcement_pages.h"
#include "sitesettings/favicon_admin.h"
#include "sitesettings/logo_files.h"
#include "sitesettings/logo_upload.h"
#include "stores/tickets/ticket_reads.h"
#include "social/follows.h"
#include "social/private_messages.h"
#include "usercenter/user_comments.h"
#include "usercenter/user_favorites.h"
#include "usercenter/user_item_delete.h"
#include "usercenter/user_item_view.h"
#include "usercenter/user_items_page.h"
#include "usercenter/user_root.h"

namespace vt {

using namespace accounts;
using namespace admin;
using namespace articleeditor;
using namespace articles;
using namespace catalogue;
using namespace helpdesk;
using namespace sitepages;
using namespace sitesettings;
using namespace social;
using namespace usercenter;
using namespace setup;
using namespace services;
using namespace core;

namespace {

struct Route {
  const char* pattern;
  http::Handler handler;
  uint64_t bodyLimit = http::kDefaultBodyLimit;  // the server refuses larger bodies unread
};

// Room above an upload screen's own cap, so that a file a little too large still gets the
// screen's message rather than the server's bare 413.
constexpr uint64_t uploadRouteLimit(std::size_t handlerCap) { return uint64_t{2} * handlerCap; }

Status registerAll(http::Router& router, const std::vector<Route>& routes) {
  for (const Route& r : routes) {
    if (auto st = router.handle(r.pattern, r.handler, r.bodyLimit); !st) return st;
  }
  return {};
}

http::Handler redirectTo(const char* location) {
  return [location](http::Request& req, http::Response& res) { res.redirect(req, location, 302); };
}

// Nothing under the state directory is ever served; logos have their own, more specific route.
void refuseCacheTree(http::Request&, http::Response& res) { res.error(403, "forbidden"); }

}  // namespace

Status RegisterRoutes(http::Router& router) {
  SetAdminSecurityNotifyHook(noteAdminBackOfficeVisit);
  if (auto st = registerAdminScreens(router); !st) return st;
  return registerAll(router, {
                                 {"POST /api/locale/switch", HandleAPILocaleSwitch},
                                 {"/api/admin/site-embed", handleAPISiteEmbed},
                                 {"GET /api/admin/notify/summary", HandleAPIAdminNotifySummary},
                                 {"POST /api/admin/visit-detail", HandleAPIAdminVisitDetail},
                                 {"GET /login", HandleLogin},
                                 {"POST /login", HandleLogin},
                                 {"GET /oauth/start", HandleOAuthStart},
                                 {"GET /oauth/callback", HandleOAuthCallback},
                                 {"GET /register", HandleRegister},
                                 {"POST /register", HandleRegister},
                                 {"GET /logout", handleLogoutRoute},
                                 {"POST /logout", handleLogoutRoute},
                                 {"GET /api/user/oauth/status", HandleAPIUserOAuthStatus},
                                 {"POST /api/user/oauth/unlink", HandleAPIUserOAuthUnlink},
                                 {"GET /api/v1/captcha/new", HandleAPICaptchaNew},
                                 {"GET /api/captcha/new", HandleAPICaptchaNew},
                                 {"GET /user", HandleUserRoot},
                                 {"GET /user/items", HandleUserItems},
                                 {"GET /user/item/{ref}", HandleUserItemMine},
                                 {"POST /user/item/delete", HandleUserItemDelete},
                                 {"GET /user/favorites", HandleUserFavorites},
                                 {"POST /api/user/favorites/remove", HandleAPIUserFavoritesRemove},
                                 {"GET /user/comments", HandleUserComments},
                                 {"POST /api/user/comments/delete", HandleAPIUserCommentDelete},
                                 {"GET /user/profile", HandleUserProfile},
                                 {"POST /user/profile", HandleUserProfile},
                                 {"GET /user/security", HandleUserSecurity},
                                 {"POST /user/security", HandleUserSecurity},
                                 {"GET /user/submit", HandleUserSubmit},
                                 {"POST /user/submit", HandleUserSubmit},
                                 {"POST /api/upload/presign", HandleAPIUploadPresign},
                                 {"POST /api/upload/complete", HandleAPIUploadComplete},
                                 {"POST /api/upload/delete", HandleAPIUploadDelete},
                                 {"GET /user/article/submit", HandleUserArticleSubmit},
                                 {"POST /user/article/submit", HandleUserArticleSubmit},
                                 {"POST /user/article/delete", HandleUserArticleDelete},
                                 {"GET /api/article/drelmo/config", HandleAPIArticleDrelmoConfig},
                                 {"POST /api/article/drelmo/init", HandleAPIArticleDrelmoInit},
                                 {"POST /api/article/drelmo/chunk", HandleAPIArticleDrelmoChunk, kRelayChunkBodyCap},
                                 {"POST /api/article/drelmo/merge", HandleAPIArticleDrelmoMerge},
                                 {"GET /user/following", HandleUserFollowing},
                                 {"GET /user/messages", HandleUserMessages},
                                 {"GET /user/message/{id}", HandleUserMessageThread},
                                 {"POST /api/user/follow", HandleAPIUserFollow},
                                 {"GET /api/user/follow/status", HandleAPIUserFollowStatus},
                                 {"POST /api/user/pm/send", HandleAPIUserPMSend},
                                 {"POST /api/user/pm/read", HandleAPIUserPMMarkRead},
                                 {"GET /api/user/inbox/unread-summary",
                                  [](http::Request& req, http::Response& res) {
                                    HandleAPIUserInboxUnread(req, res, stores::countMemberUnreadStaffReplies);
                                  }},
                                 {"GET /source", HandleSoftBrowseUnified},
                                 {"GET /category/{slug}", HandleSoftBrowseCategory},
                                 {"GET /lang/{slug}", HandleSoftBrowseLang},
                                 {"GET /database/{slug}", HandleSoftBrowseDatabase},
                                 {"GET /soft/{ref}/download", HandleSoftItemDownloadRedirect},
                                 {"GET /soft/{ref}", HandlePublicSoftItem},
                                 {"GET /soft", HandleSoftBrowse},
                                 {"GET /item/{id}/download", HandleItemDownloadRedirect},
                                 {"GET /item/{id}", HandlePublicItem},
                                 {"GET /page/download-blocked", HandlePageDownloadBlocked},
                                 {"GET /help", HandlePublicSitePage},
                                 {"GET /terms", HandlePublicSitePage},
                                 {"GET /privacy", HandlePublicSitePage},
                                 {"GET /contact", HandlePublicSitePage},
                                 {"GET /about", HandlePublicSitePage},
                                 {"GET /page/terms", HandlePageTermsRedirect},
                                 {"GET /page/privacy", HandlePagePrivacyRedirect},
                                 {"GET /robots.txt", HandleRobotsTxt(absoluteOrigin)},
                                 {"HEAD /robots.txt", HandleRobotsTxt(absoluteOrigin)},
                                 {"GET /sitemap.xml", HandleSitemapXML(absoluteOrigin)},
                                 {"HEAD /sitemap.xml", HandleSitemapXML(absoluteOrigin)},
                                 {"POST /api/item/favorite", HandleAPIItemFavorite},
                                 {"POST /api/soft/{ref}/like", HandleAPISoftItemLike},
                                 {"POST /api/soft/{ref}/dislike", HandleAPISoftItemDislike},
                                 {"POST /api/item/{id}/like", HandleAPIItemLike},
                                 {"POST /api/item/{id}/dislike", HandleAPIItemDislike},
                                 {"POST /api/soft/{ref}/report", HandleAPISoftItemReport},
                                 {"POST /api/item/{id}/report", HandleAPIItemReport},
                                 {"POST /api/soft/{ref}/comment", HandleAPISoftItemCommentPost},
                                 {"POST /api/soft/{ref}/comment/{comment_id}/like", HandleAPISoftCommentLike},
                                 {"POST /api/soft/{ref}/comment/{comment_id}/dislike", HandleAPISoftCommentDislike},
                                 {"POST /api/item/{id}/comment", HandleAPIItemCommentPost},
                                 {"GET /articles", HandleArticleBrowse},
                                 {"GET /article/{ref}", HandlePublicArticle},
                                 {"POST /api/article/favorite", HandleAPIArticleFavorite},
                                 {"POST /api/article/{ref}/like", HandleAPIArticleLike},
                                 {"POST /api/article/{ref}/dislike", HandleAPIArticleDislike},
                                 {"POST /api/article/{ref}/comment", HandleAPIArticleCommentPost},
                                 {"POST /api/article/{ref}/comment/{comment_id}/like", HandleAPIArticleCommentLike},
                                 {"POST /api/article/{ref}/comment/{comment_id}/dislike", HandleAPIArticleCommentDislike},
                                 {"POST /api/user/article-favorites/remove", HandleAPIUserArticleFavoritesRemove},
                                 {"GET /user/articles", HandleUserArticles},
                                 {"GET /user/article-favorites", HandleUserArticleFavorites},
                                 {"GET /tag/{slug}", HandleTagHub},
                                 {"GET /api/qrcode", HandleAPIPublicQRCode},
                                 {"GET /api/tags/published-counts", HandleAPITagsPublishedCounts},
                                 {"POST /api/tags/published-counts", HandleAPITagsPublishedCounts},
                                 {"GET /api/search/items", HandleAPISearchItems},
                                 {"GET /announcements", HandlePublicAnnouncements},
                                 {"POST /api/admin/logo-upload", HandleAdminLogoUpload, uploadRouteLimit(kLogoUploadBodyCap)},
                                 {"POST /api/admin/favicon", HandleAdminFaviconUpload, uploadRouteLimit(kFaviconUploadBodyCap)},
                                 {"POST /api/admin/favicon/clear", HandleAdminFaviconClear},
                                 {"GET /cache/logo/", ServeSiteLogo},
                                 {"/user/tickets", HandleUserTickets},
                                 {"/api/user/ticket/list", HandleAPIUserTicketList},
                                 {"/api/user/ticket/create", HandleAPIUserTicketCreate},
                                 {"/api/user/ticket/detail", HandleAPIUserTicketDetail},
                                 {"/api/user/ticket/reply", HandleAPIUserTicketReply},
                                 {"/api/user/ticket/close", HandleAPIUserTicketClose},
                                 {"/api/user/ticket/unread-count", HandleAPIUserTicketUnreadCount},
                                 {"/api/admin/ticket/unread-count", HandleAPIAdminTicketUnreadCount},
                                 {"POST /api/source/inquiry", HandleAPISourceInquiry},
                                 {"GET /api/item/{id}/archive/tree", HandleAPIItemArchiveTree},
                                 {"GET /api/soft/{ref}/archive/tree", HandleAPISoftArchiveTree},
                                 {"/cache/", refuseCacheTree},
                                 {"GET /login.html", redirectTo("/login")},
                                 {"GET /register.html", redirectTo("/register")},
                                 {"GET /index.html", redirectTo("/")},
                                 {"GET /admin/ipgeo-upgrade", HandleAdminIPGeoUpgrade},
                                 {"GET /admin/ipgeo-status", HandleAdminIPGeoStatus},
                                 {"GET /admin/ipgeo-check", HandleAdminIPGeoCheck},
                                 {"POST /admin/ipgeo-download", HandleAdminIPGeoDownload},
                                 {"GET /admin/ipgeo-download-status", HandleAdminIPGeoDownloadStatus},
                                 {"POST /admin/ipgeo-download-dismiss", HandleAdminIPGeoDownloadDismiss},
                                 {"GET /admin/software-upgrade", HandleAdminSoftwareUpgrade},
                                 {"POST /admin/ota-download", HandleAdminOTADownload},
                                 {"POST /admin/ota-download-cancel", HandleAdminOTADownloadCancel},
                                 {"POST /admin/ota-download-dismiss", HandleAdminOTADownloadDismiss},
                                 {"GET /admin/ota-download-status", HandleAdminOTADownloadStatus},
                                 {"GET /admin/ota-list", HandleAdminOTAList},
                                 {"POST /admin/ota-verify", HandleAdminOTAVerify},
                                 {"POST /admin/ota-delete", HandleAdminOTADelete},
                                 {"GET /admin/schema-status", HandleAdminSchemaStatus},
                                 {"POST /admin/schema-migrate", HandleAdminSchemaMigrate},
                                 {"GET /{stem}", HandlePublicCustomSitePage},
                                 {"/", HandleHome},
                             });
}

Status registerInstallRoutes(http::Router& router) {
  return registerAll(router, {
                                 {"GET /install", HandleInstallPage},
                                 {"GET /api/install/check", HandleCheckInstall},
                                 {"GET /api/install/terms", HandleGetTerms},
                                 {"GET /api/install/i18n", HandleInstallI18n},
                                 {"GET /api/install/languages", HandleInstallLanguages},
                                 {"GET /api/install/version", HandleGetVersion},
                                 // What reads or changes settings wants the setup code from elsewhere.
                                 {"GET /api/install/database-options", requireInstallSetupCode(HandleInstallDatabaseOptions)},
                                 {"GET /api/install/check-config", requireInstallSetupCode(HandleCheckConfig)},
                                 {"POST /api/install/check-config", requireInstallSetupCode(HandleCheckConfig)},
                                 {"POST /api/install/import-database", requireInstallSetupCode(HandleImportDatabase)},
                                 {"POST /api/install", requireInstallSetupCode(HandleInstall)},
                             });
}

}  // namespace vt
