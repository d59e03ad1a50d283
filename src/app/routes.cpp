/*
 * Ties each address of the site to a contract and a handler. The contract settles who may call, by
 * which methods, how large a body may be and how often, so a handler is reached by callers its row
 * admits. RegisterRoutes adds the admin screens, then one long table; registerInstallRoutes fills
 * a separate table for the wizard that runs before there is a site. Rows start from a few shared
 * contracts and narrow them, so a change to a shared contract reaches every row that names it.
 * Rows that share a rate window also share its counts.
 */
#include "app/routes.h"

#include <chrono>
#include <cstdint>
#include <memory>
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
#include "admin/site_embed_screen.h"
#include "admin/software_upgrade.h"
#include "app/admin_screens.h"
#include "articleeditor/article_delete.h"
#include "articleeditor/article_submit_page.h"
#include "articleeditor/drelmo_relay.h"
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
#include "core/route/rate_window.h"
#include "core/route/route_handler.h"
#include "core/session/absolute_url.h"
#include "core/session/locale_switch.h"
#include "helpdesk/source_inquiry_api.h"
#include "helpdesk/staff_desk.h"
#include "helpdesk/user_tickets_api.h"
#include "helpdesk/user_tickets_page.h"
#include "platform/base/utf8.h"
#include "services/comments/comment_post.h"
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
#include "social/follows.h"
#include "social/private_messages.h"
#include "stores/tickets/ticket_reads.h"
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

using Contract = RouteContract;

// A member page whose visitors are sent to the login page at `location`.
Contract memberPage(const char* location) { return Contract::member(loginPage(location)); }

// The member JSON endpoints: 401 {"message": please_login}.
const Contract kMemberJSON = Contract::member();
// The starting point for routes that need no login. It is constant, so .only, .cap and .limit in a
// row yield a contract for that row and leave this one as it is for the others.
const Contract kVisitor = Contract::visitor();

// The JSON bodies of the social endpoints: far above what a message or a follow needs.
constexpr uint64_t kSmallJSONBody = 65536;

// Room above an upload screen's own cap, so that a file a little too large still gets the
// screen's message rather than the server's bare 413.
constexpr uint64_t uploadRouteLimit(std::size_t handlerCap) { return uint64_t{2} * handlerCap; }

// Makes a handler that sends every request to one fixed address. The lambda keeps the pointer, not
// a copy of the text, so location must outlive the router; the rows below pass string literals,
// which do. The 302 marks the move as temporary, so the old address can later be given another
// meaning.
http::Handler redirectTo(const char* location) {
  return [location](http::Request& req, http::Response& res) { res.redirect(req, location, 302); };
}

// Nothing under the state directory is ever served; logos have their own, more specific route.
void refuseCacheTree(http::Request&, http::Response& res) { res.error(403, "forbidden"); }

// Makes one window with two allowances, a short one against bursts and a long one against steady
// use. It comes back as a shared pointer so that several contracts can add to the same counts.
// Routes meant to share an allowance must name the same member of RateWindows: a second call here
// makes another window object, even under the same name. Writes are what counts unless the caller
// says otherwise, as captchas does.
std::shared_ptr<RateWindow> window(const char* name, const char* messageKey, RateLimit first, RateLimit second,
                                   WindowCounts counts = WindowCounts::Writes) {
  return std::make_shared<RateWindow>(name, messageKey, first, second, counts);
}

// How often one caller (a member, or a visitor's address) may write: generous for people (a busy
// conversation, a long editing session, a comment a minute), tight for scripts. A window is
// shared by the routes that write the same kind of thing, and counts only the writes done.
struct RateWindows {
  // Applies to the posted form, not to opening the register page. Five in ten minutes and twenty a
  // day: at full pace the daily allowance is gone after four bursts. The row also names
  // HandleRegisterOverWindow, so a visitor over the limit is answered by the registration code
  // instead of the window's usual refusal.
  std::shared_ptr<RateWindow> registrations =
      window("registrations", "rate_err_registrations", {5, std::chrono::minutes(10)}, {20, std::chrono::hours(24)});
  // Shared by the votes on items, articles and their comments and by the source inquiry, so they
  // draw on one allowance. At 30 a minute the 600 for a day last twenty full minutes.
  std::shared_ptr<RateWindow> quickActions =
      window("quick_actions", "rate_err_quick_actions", {30, std::chrono::minutes(1)}, {600, std::chrono::hours(24)});
  // Counts sending only; marking messages as read has no window, so reading a long conversation
  // does not use up the right to answer in it. At 20 a minute the hourly 300 are reached after
  // fifteen minutes.
  std::shared_ptr<RateWindow> messages =
      window("messages", "rate_err_messages", {20, std::chrono::minutes(1)}, {300, std::chrono::hours(1)});
  // Used by the reply row alone; opening, listing and closing tickets do not draw on it. The
  // hourly 120 equal twelve minutes at the full 10 a minute.
  std::shared_ptr<RateWindow> ticketReplies =
      window("ticket_replies", "rate_err_ticket_replies", {10, std::chrono::minutes(1)}, {120, std::chrono::hours(1)});
  // Counts drafts and submissions alike, since both are posted to the same address. The daily 300
  // are ten times the ten-minute 30, so even a writer who saves every twenty seconds reaches the
  // daily allowance only after 100 minutes.
  std::shared_ptr<RateWindow> articleSaves =
      window("article_saves", "rate_err_article_saves", {30, std::chrono::minutes(10)}, {300, std::chrono::hours(24)});
  // A second, tighter window on the article save row, applied when submitsForReview holds. A
  // submission therefore has to pass both windows, while a draft has to pass only articleSaves:
  // after five submissions within the hour a sixth is refused, yet the writer can still save the
  // text as a draft.
  std::shared_ptr<RateWindow> articleSubmissions = window("article_submissions", "rate_err_article_submissions",
                                                          {5, std::chrono::hours(1)}, {20, std::chrono::hours(24)});
  // One allowance for reports on an item, whether it is addressed by {ref} under /api/soft or by
  // {id} under /api/item, so changing the form of the address gains nothing. Six full bursts of
  // five use up the 30 for a day.
  std::shared_ptr<RateWindow> reports =
      window("reports", "rate_err_reports", {5, std::chrono::minutes(10)}, {30, std::chrono::hours(24)});
  // Shared by the comment rows for articles and for both address forms of an item. Votes on
  // comments are not counted here but under quickActions. Five a minute allows a short exchange,
  // while 60 an hour holds the longer average to one a minute.
  std::shared_ptr<RateWindow> comments =
      window("comments", "rate_err_comments", {5, std::chrono::minutes(1)}, {60, std::chrono::hours(1)});
  // New captchas are open to anyone and held in memory until used or expired: each answered one
  // counts, so that one client cannot crowd out the captchas people are typing. A page that shows
  // a form fetches one, and each refresh another.
  std::shared_ptr<RateWindow> captchas = window("captchas", "rate_err_captchas", {60, std::chrono::minutes(1)},
                                                {600, std::chrono::hours(1)}, WindowCounts::EveryUse);
};

// A save of the article editor that sends the article to review (not a draft).
bool submitsForReview(const http::Request& req) { return utf8::trimmedCopy(req.form().get("action")) == "submit"; }

}  // namespace

// Returns the first failure, from the admin screens or from the table, and the caller must not
// take the routes as complete then. projectRoot is used only by the two schema handlers. In the
// table, a memberPage row names the address the login page should lead back to, so when such a
// row's address changes, its redirect text has to change with it. "GET /user/message/{id}" cannot
// name a fixed address, because the id differs by request, and uses loginRedirectBack() instead.
Status RegisterRoutes(http::Router& router, const std::string& projectRoot) {
  // Comes first and ends the function on failure, so no row of the table below is added to a
  // router whose admin screens could not be registered.
  if (auto st = registerAdminScreens(router); !st) return st;
  // The back office's pages outside the group answer as the group does; its JSON endpoints in
  // JSON; the counters the back office's scripts poll in the forms they always had.
  const Contract backOfficePage = Contract::administrator(backOfficeAccess());
  // For rows that scripts call: uploads, favicon, ipgeo, ota and schema. The ipgeo-upgrade and
  // software-upgrade screens take backOfficePage, and so do the site-embed rows although their
  // address begins with /api/admin, so a refusal there has the form of a page's. Choose by what
  // the caller expects to read, not by the prefix of the address.
  const Contract backOfficeAPI = Contract::administrator(backOfficeJSON());
  // Shared by the notification summary and the unread ticket count. The text is Chinese for "no
  // permission to access" and is passed as finished wording, where most refusals below pass a key
  // such as error_invalid_request.
  const Contract staffCounters = Contract::administrator(pleaseLoginJSON("无权访问"));
  // Both cases are given the same 401 and the same words, so a script cannot tell from the reply
  // whether the caller is signed out or merely not an administrator. Code that reads the status
  // must treat the two alike.
  const Contract staffVisitDetail = Contract::administrator(
      {.signedOut = jsonRefusal(401, "无权访问"), .notAdministrator = jsonRefusal(401, "无权访问")});
  // Differs from kMemberJSON only in the refusal: a signed-out caller gets "unauthorized" instead
  // of please_login. The status and unlink rows share it, so both report a lost login in the same
  // form.
  const Contract oauthLinkJSON = Contract::member({.signedOut = jsonRefusal(401, "unauthorized")});
  // Made once per call, before the contracts that use it, so that every row naming a member gets
  // the same window. The struct itself ends with this function; the counts must outlast it, which
  // is why its members are shared pointers and not plain windows.
  const RateWindows rates;
  // Built on the visitor contract, so voting needs no login. All vote rows use this one contract,
  // and the source inquiry row adds the same window to its own: 25 votes and 5 inquiries by one
  // caller within a minute use up the 30 of that minute, and the next of either kind is refused.
  const Contract vote = kVisitor.limit(rates.quickActions);
  // The refusal for a body above the cap in the contracts and rows that name it. The article
  // favorite rows and the source inquiry row build an equal one in place, so a change made here
  // does not reach them. Following and private messages have their own keys, follow_err_bad_json
  // and pm_err_bad_json.
  const Reply badRequest = jsonRefusal(400, "error_invalid_request");
  // The posted records' own caps, refused as their endpoints always refused a bad body.
  const Contract comment = kMemberJSON.cap(kCommentBodyMaxBytes, badRequest).limit(rates.comments);
  // Unlike a vote, a report needs a login. The cap bounds a single body and the window bounds how
  // often one is written; neither replaces the other.
  const Contract report = kMemberJSON.cap(kReportBodyMaxBytes, badRequest).limit(rates.reports);
  // Carries a cap but no window, so marking favorites does not use up the allowance that votes
  // draw on.
  const Contract favorite = kMemberJSON.cap(kFavoriteBodyMaxBytes, badRequest);
  // One cap for the three upload calls, presign, complete and delete, with the common 400 as the
  // answer to a larger body. The chunk row of the article editor has a cap of its own, since it
  // carries pieces of a file.
  const Contract uploadJSON = kMemberJSON.cap(kUploadBodyLimit, badRequest);
  // A row is a pattern, a contract and a handler. A pattern without a method takes any, so its row
  // narrows them with .only, as the ticket rows do, or handles the rest, as
  // HandleAPISiteEmbedOtherMethod does beside the GET and POST rows. Wide patterns overlap narrow
  // ones: "/login" fits both "GET /login" and "GET /{stem}", and the narrow row has to win, or the
  // request would go to the custom site pages. Calls such as HandleRobotsTxt(absoluteOrigin) run
  // once here and return the handler, so GET and HEAD each get their own.
  return registerDeclaredRoutes(
      router,
      {
          {"POST /api/locale/switch", kVisitor, HandleAPILocaleSwitch},
          {"GET /api/admin/site-embed", backOfficePage.only({"GET"}), HandleAPISiteEmbedRead},
          {"POST /api/admin/site-embed", backOfficePage, HandleAPISiteEmbedSave},
          {"/api/admin/site-embed", backOfficePage, HandleAPISiteEmbedOtherMethod},
          {"GET /api/admin/notify/summary", staffCounters, HandleAPIAdminNotifySummary},
          {"POST /api/admin/visit-detail", staffVisitDetail, HandleAPIAdminVisitDetail},
          {"GET /login", kVisitor.only({"GET"}), HandleLoginPage},
          {"POST /login", kVisitor, HandleLoginPost},
          {"GET /oauth/start", kVisitor.only({"GET"}), HandleOAuthStart},
          {"GET /oauth/callback", kVisitor.only({"GET"}), HandleOAuthCallback},
          {"GET /register", kVisitor.only({"GET"}), HandleRegisterPage},
          {"POST /register", kVisitor.limit(rates.registrations).overWindow(HandleRegisterOverWindow),
           HandleRegisterPost},
          {"GET /logout", kVisitor.only({"GET"}), HandleLogoutPage},
          {"POST /logout", kVisitor, HandleLogoutPost},
          {"GET /api/user/oauth/status", oauthLinkJSON.only({"GET"}), HandleAPIUserOAuthStatus},
          {"POST /api/user/oauth/unlink", oauthLinkJSON, HandleAPIUserOAuthUnlink},
          {"GET /api/v1/captcha/new", kVisitor.only({"GET"}).limit(rates.captchas), HandleAPICaptchaNew},
          {"GET /api/captcha/new", kVisitor.only({"GET"}).limit(rates.captchas), HandleAPICaptchaNew},
          {"GET /user", memberPage("/login?redirect=%2Fuser%2Fitems").only({"GET"}), HandleUserRoot},
          {"GET /user/items", memberPage("/login?redirect=/user/items").only({"GET"}), HandleUserItems},
          {"GET /user/item/{ref}", memberPage("/login").only({"GET"}), HandleUserItemMine},
          {"POST /user/item/delete", memberPage("/login?redirect=/user/items"), HandleUserItemDelete},
          {"GET /user/favorites", memberPage("/login?redirect=/user/favorites").only({"GET"}), HandleUserFavorites},
          {"POST /api/user/favorites/remove", kMemberJSON.cap(kSmallJSONBody, badRequest),
           HandleAPIUserFavoritesRemove},
          {"GET /user/comments", memberPage("/login?redirect=/user/comments").only({"GET"}), HandleUserComments},
          {"POST /api/user/comments/delete", kMemberJSON.cap(4096, badRequest), HandleAPIUserCommentDelete},
          {"GET /user/profile", memberPage("/login?redirect=/user/profile").only({"GET"}), HandleUserProfilePage},
          {"POST /user/profile", memberPage("/login?redirect=/user/profile"), HandleUserProfilePost},
          {"GET /user/security", memberPage("/login?redirect=/user/security").only({"GET"}), HandleUserSecurityPage},
          {"POST /user/security", memberPage("/login?redirect=/user/security"), HandleUserSecurityPost},
          {"GET /user/submit", memberPage("/login?redirect=/user/submit").only({"GET"}), HandleUserSubmitPage},
          {"POST /user/submit", memberPage("/login?redirect=/user/submit"), HandleUserSubmitPost},
          {"POST /api/upload/presign", uploadJSON, HandleAPIUploadPresign},
          {"POST /api/upload/complete", uploadJSON, HandleAPIUploadComplete},
          {"POST /api/upload/delete", uploadJSON, HandleAPIUploadDelete},
          {"GET /user/article/submit", memberPage("/login?redirect=/user/article/submit"), HandleUserArticleSubmit},
          {"POST /user/article/submit",
           memberPage("/login?redirect=/user/article/submit")
               .limit(rates.articleSaves)
               .limit(rates.articleSubmissions, submitsForReview)
               .overWindow(HandleUserArticleSaveOverWindow),
           HandleUserArticleSave},
          {"POST /user/article/delete", kMemberJSON, HandleUserArticleDelete},
          {"GET /api/article/drelmo/config", kMemberJSON.only({"GET"}), HandleAPIArticleDrelmoConfig},
          {"POST /api/article/drelmo/init", kMemberJSON, HandleAPIArticleDrelmoInit},
          {"POST /api/article/drelmo/chunk", kMemberJSON.cap(kRelayChunkBodyCap), HandleAPIArticleDrelmoChunk},
          {"POST /api/article/drelmo/merge", kMemberJSON, HandleAPIArticleDrelmoMerge},
          {"GET /user/following", memberPage("/login?redirect=/user/following"), HandleUserFollowing},
          {"GET /user/messages", memberPage("/login?redirect=/user/messages"), HandleUserMessages},
          {"GET /user/message/{id}", Contract::member({.signedOut = loginRedirectBack()}), HandleUserMessageThread},
          {"POST /api/user/follow",
           kMemberJSON.cap(kSmallJSONBody, jsonRefusal(400, "follow_err_bad_json")).namesAccount(FollowedAccount),
           HandleAPIUserFollow},
          {"GET /api/user/follow/status", kMemberJSON, HandleAPIUserFollowStatus},
          {"POST /api/user/pm/send",
           kMemberJSON.cap(kSmallJSONBody, jsonRefusal(400, "pm_err_bad_json")).limit(rates.messages),
           HandleAPIUserPMSend},
          {"POST /api/user/pm/read", kMemberJSON.cap(4096, jsonRefusal(400, "pm_err_bad_json")),
           HandleAPIUserPMMarkRead},
          {"GET /api/user/inbox/unread-summary", kMemberJSON,
           [](http::Request& req, http::Response& res, const MemberContext& ctx) {
             // This handler takes a fourth argument, the function that counts a member's unread
             // staff replies, which a plain row cannot supply. The lambda adds it, and so joins
             // the ticket store to the inbox summary here in the table. It captures nothing, so it
             // has no lifetime to mind.
             HandleAPIUserInboxUnread(req, res, ctx, stores::countMemberUnreadStaffReplies);
           }},
          {"GET /source", kVisitor, HandleSoftBrowseUnified},
          {"GET /category/{slug}", kVisitor, HandleSoftBrowseCategory},
          {"GET /lang/{slug}", kVisitor, HandleSoftBrowseLang},
          {"GET /database/{slug}", kVisitor, HandleSoftBrowseDatabase},
          {"GET /soft/{ref}/download", kVisitor.only({"GET"}), HandleSoftItemDownloadRedirect},
          {"GET /soft/{ref}", kVisitor, HandlePublicSoftItem},
          {"GET /soft", kVisitor, HandleSoftBrowse},
          {"GET /item/{id}/download", kVisitor, HandleItemDownloadRedirect},
          {"GET /item/{id}", kVisitor, HandlePublicItem},
          {"GET /page/download-blocked", kVisitor.only({"GET"}), HandlePageDownloadBlocked},
          {"GET /help", kVisitor.only({"GET"}), HandlePublicSitePage},
          {"GET /terms", kVisitor.only({"GET"}), HandlePublicSitePage},
          {"GET /privacy", kVisitor.only({"GET"}), HandlePublicSitePage},
          {"GET /contact", kVisitor.only({"GET"}), HandlePublicSitePage},
          {"GET /about", kVisitor.only({"GET"}), HandlePublicSitePage},
          {"GET /page/terms", kVisitor, HandlePageTermsRedirect},
          {"GET /page/privacy", kVisitor, HandlePagePrivacyRedirect},
          {"GET /robots.txt", kVisitor, HandleRobotsTxt(absoluteOrigin)},
          {"HEAD /robots.txt", kVisitor, HandleRobotsTxt(absoluteOrigin)},
          {"GET /sitemap.xml", kVisitor, HandleSitemapXML(absoluteOrigin)},
          {"HEAD /sitemap.xml", kVisitor, HandleSitemapXML(absoluteOrigin)},
          {"POST /api/item/favorite", favorite, HandleAPIItemFavorite},
          // Guests vote too, keyed by a cookie and their address.
          {"POST /api/soft/{ref}/like", vote, HandleAPISoftItemLike},
          {"POST /api/soft/{ref}/dislike", vote, HandleAPISoftItemDislike},
          {"POST /api/item/{id}/like", vote, HandleAPIItemLike},
          {"POST /api/item/{id}/dislike", vote, HandleAPIItemDislike},
          {"POST /api/soft/{ref}/report", report, HandleAPISoftItemReport},
          {"POST /api/item/{id}/report", report, HandleAPIItemReport},
          {"POST /api/soft/{ref}/comment", comment, HandleAPISoftItemCommentPost},
          {"POST /api/soft/{ref}/comment/{comment_id}/like", vote, HandleAPISoftCommentLike},
          {"POST /api/soft/{ref}/comment/{comment_id}/dislike", vote, HandleAPISoftCommentDislike},
          {"POST /api/item/{id}/comment", comment, HandleAPIItemCommentPost},
          {"GET /articles", kVisitor, HandleArticleBrowse},
          {"GET /article/{ref}", kVisitor, HandlePublicArticle},
          {"POST /api/article/favorite",
           kMemberJSON.cap(kArticleFavoriteBodyMaxBytes, jsonRefusal(400, "error_invalid_request")),
           HandleAPIArticleFavorite},
          {"POST /api/article/{ref}/like", vote, HandleAPIArticleLike},
          {"POST /api/article/{ref}/dislike", vote, HandleAPIArticleDislike},
          {"POST /api/article/{ref}/comment", comment, HandleAPIArticleCommentPost},
          {"POST /api/article/{ref}/comment/{comment_id}/like", vote, HandleAPIArticleCommentLike},
          {"POST /api/article/{ref}/comment/{comment_id}/dislike", vote, HandleAPIArticleCommentDislike},
          {"POST /api/user/article-favorites/remove",
           kMemberJSON.cap(kArticleFavoritesRemoveBodyMaxBytes, jsonRefusal(400, "error_invalid_request")),
           HandleAPIUserArticleFavoritesRemove},
          {"GET /user/articles", memberPage("/login?redirect=/user/articles"), HandleUserArticles},
          {"GET /user/article-favorites", memberPage("/login?redirect=/user/article-favorites"),
           HandleUserArticleFavorites},
          {"GET /tag/{slug}", kVisitor, HandleTagHub},
          {"GET /api/qrcode", kVisitor.only({"GET"}), HandleAPIPublicQRCode},
          {"GET /api/tags/published-counts", kVisitor.only({"GET"}), HandleAPITagsPublishedCounts},
          {"POST /api/tags/published-counts", kVisitor, HandleAPITagsPublishedCountsPosted},
          {"GET /api/search/items", kVisitor, HandleAPISearchItems},
          {"GET /announcements", kVisitor, HandlePublicAnnouncements},
          {"POST /api/admin/logo-upload", backOfficeAPI.cap(uploadRouteLimit(kLogoUploadBodyCap)),
           HandleAdminLogoUpload},
          {"POST /api/admin/favicon", backOfficeAPI.cap(uploadRouteLimit(kFaviconUploadBodyCap)),
           HandleAdminFaviconUpload},
          {"POST /api/admin/favicon/clear", backOfficeAPI, HandleAdminFaviconClear},
          {"GET /cache/logo/", kVisitor, ServeSiteLogo},
          {"/user/tickets", memberPage("/login?redirect=/user/tickets").only({"GET"}), HandleUserTickets},
          {"/api/user/ticket/list", kMemberJSON.only({"GET"}), HandleAPIUserTicketList},
          {"/api/user/ticket/create", kMemberJSON.only({"POST"}), HandleAPIUserTicketCreate},
          {"/api/user/ticket/detail", kMemberJSON.only({"GET"}), HandleAPIUserTicketDetail},
          {"/api/user/ticket/reply", kMemberJSON.only({"POST"}).limit(rates.ticketReplies), HandleAPIUserTicketReply},
          {"/api/user/ticket/close", kMemberJSON.only({"POST"}), HandleAPIUserTicketClose},
          {"/api/user/ticket/unread-count", kMemberJSON.only({"GET"}), HandleAPIUserTicketUnreadCount},
          {"/api/admin/ticket/unread-count", staffCounters.only({"GET"}), HandleAPIAdminTicketUnreadCount},
          {"POST /api/source/inquiry",
           kVisitor.cap(16384, jsonRefusal(400, "error_invalid_request")).limit(rates.quickActions),
           HandleAPISourceInquiry},
          {"GET /api/item/{id}/archive/tree", kVisitor.only({"GET"}), HandleAPIItemArchiveTree},
          {"GET /api/soft/{ref}/archive/tree", kVisitor.only({"GET"}), HandleAPISoftArchiveTree},
          {"/cache/", kVisitor, refuseCacheTree},
          {"GET /login.html", kVisitor, redirectTo("/login")},
          {"GET /register.html", kVisitor, redirectTo("/register")},
          {"GET /index.html", kVisitor, redirectTo("/")},
          {"GET /admin/ipgeo-upgrade", backOfficePage, HandleAdminIPGeoUpgrade},
          {"GET /admin/ipgeo-status", backOfficeAPI.only({"GET"}), HandleAdminIPGeoStatus},
          {"GET /admin/ipgeo-check", backOfficeAPI.only({"GET"}), HandleAdminIPGeoCheck},
          {"POST /admin/ipgeo-download", backOfficeAPI, HandleAdminIPGeoDownload},
          {"GET /admin/ipgeo-download-status", backOfficeAPI.only({"GET"}), HandleAdminIPGeoDownloadStatus},
          {"POST /admin/ipgeo-download-dismiss", backOfficeAPI, HandleAdminIPGeoDownloadDismiss},
          {"GET /admin/software-upgrade", backOfficePage, HandleAdminSoftwareUpgrade},
          {"POST /admin/ota-download", backOfficeAPI, HandleAdminOTADownload},
          {"POST /admin/ota-download-cancel", backOfficeAPI, HandleAdminOTADownloadCancel},
          {"POST /admin/ota-download-dismiss", backOfficeAPI, HandleAdminOTADownloadDismiss},
          {"GET /admin/ota-download-status", backOfficeAPI.only({"GET"}), HandleAdminOTADownloadStatus},
          {"GET /admin/ota-list", backOfficeAPI.only({"GET"}), HandleAdminOTAList},
          {"POST /admin/ota-verify", backOfficeAPI, HandleAdminOTAVerify},
          {"POST /admin/ota-delete", backOfficeAPI, HandleAdminOTADelete},
          {"GET /admin/schema-status", backOfficeAPI.only({"GET"}), adminSchemaStatusHandler(projectRoot)},
          {"POST /admin/schema-migrate", backOfficeAPI, adminSchemaMigrateHandler(projectRoot)},
          {"GET /{stem}", kVisitor, HandlePublicCustomSitePage},
          {"/{$}", kVisitor.only({"GET", "HEAD"}), HandleHome},
          {"/", kVisitor, HandleUnknownPath},
      });
}

// The wizard runs before there is a site: its routes are the visitor routes of the old shape,
// which serve without a request context.
Status registerInstallRoutes(http::Router& router) {
  // Each row is open to visitors, as there are no accounts to sign in with yet. Protection comes
  // from the handler side instead: the rows that show database options, read or save the
  // configuration, import the database or install are wrapped in requireInstallSetupCode, while
  // the page, check, terms, texts, languages and version are not. A new row that reads or changes
  // settings needs the same wrapper, because its contract alone would let anyone in. Check-config
  // has two rows whose handlers differ: GET checks, POST saves.
  return registerDeclaredRoutes(
      router, {
                  {"GET /install", kVisitor, HandleInstallPage},
                  {"GET /api/install/check", kVisitor, HandleCheckInstall},
                  {"GET /api/install/terms", kVisitor, HandleGetTerms},
                  {"GET /api/install/i18n", kVisitor.only({"GET"}), HandleInstallI18n},
                  {"GET /api/install/languages", kVisitor.only({"GET"}), HandleInstallLanguages},
                  {"GET /api/install/version", kVisitor, HandleGetVersion},
                  // What reads or changes settings wants the setup code from elsewhere.
                  {"GET /api/install/database-options", kVisitor.only({"GET"}),
                   requireInstallSetupCode(HandleInstallDatabaseOptions)},
                  {"GET /api/install/check-config", kVisitor.only({"GET"}), requireInstallSetupCode(HandleCheckConfig)},
                  {"POST /api/install/check-config", kVisitor, requireInstallSetupCode(HandleSaveConfig)},
                  {"POST /api/install/import-database", kVisitor, requireInstallSetupCode(HandleImportDatabase)},
                  {"POST /api/install", kVisitor, requireInstallSetupCode(HandleInstall)},
              });
}

}  // namespace vt
