/*
 * Answers a click on an item's download button with a redirect or an error, and counts the
 * download once the redirect is served. Both route handlers turn the path into an item id and
 * share handlePublishedItemDownload, which runs its checks in a fixed order: published item,
 * Referer, sign-in, paid order, confirmed session, choice of row. The row's stored file is tried
 * first, by a signed worker link or a probed presigned one, and the row's mirror is the fallback.
 * The helpers tell "nothing written" apart from "answered", so a caller knows whether it may still
 * write the response.
 */
#include "catalogue/download_redirect.h"

#include <boost/url/parse.hpp>
#include <chrono>
#include <ctime>

#include "catalogue/download_worker_url.h"
#include "core/brand/text_util.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/settings/site_settings.h"
#include "core/view/error_reply.h"
#include "core/view/render.h"
#include "core/web/client_address.h"
#include "core/web/request_helpers.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "platform/net/http_transfer.h"
#include "platform/s3/s3_client.h"
#include "services/downloads/download_views.h"
#include "services/outside_calls/outside_calls.h"
#include "services/storage/r2_object_store.h"
#include "services/storage/r2_settings.h"
#include "stores/items/download_log.h"
#include "stores/items/item_counters.h"
#include "stores/items/item_file_reads.h"
#include "stores/items/item_lineage.h"
#include "stores/items/item_reads.h"
#include "stores/orders/order_rows.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;
using namespace vt::net;
using namespace vt::s3;

namespace {

constexpr std::string_view kBlockedPage = "/page/download-blocked";
// Bounds the one-byte probe, which the visitor waits for before getting any answer.
constexpr auto kStoreCheckTimeout = std::chrono::seconds(10);

// The setting defaults to an empty string, which safePublicRedirectTarget turns into the blocked
// page, so an unconfigured site still redirects somewhere local.
void redirectIllegalDownloadReferer(const http::Request& req, http::Response& res, SqlRunner& db) {
  res.redirect(req, safePublicRedirectTarget(siteConfigString(db, "download_illegal_referer_redirect", "")), 302);
}

// The download path is query-escaped so that it stays whole inside the single redirect parameter.
void redirectLoginForDownload(const http::Request& req, http::Response& res, const RouteContext& ctx, int64_t itemID) {
  const std::string target = downloads::downloadPathForItem(itemID, ctx.refSecret());
  res.redirect(req, "/login?redirect=" + http::queryEscape(target), 302);
}

void downloadUnavailable(http::Response& res) { res.error(404, T("item_download_unavailable")); }

// A zero or negative setting falls back to the default; worker links and presigned links share the
// result.
int64_t downloadLifetime(const R2Config& settings) {
  return settings.presignSeconds > 0 ? settings.presignSeconds : kDefaultPresignSeconds;
}

std::string configPublicURL(const Config& config) { return config.r2 ? config.r2->publicURL : ""; }

// The presigned link is tried with a one-byte read before the browser is sent there: a store
// that is down, refuses the signature or lost the object then ends on this site's own answer,
// and the click is not counted as a download.
bool storeServes(const CallContext& call, const std::string& url, int64_t fileID) {
  auto reply = httpTransfer(
      HttpCall{"GET", url, {{"Range", "bytes=0-0"}}, ""}, call, [](std::string_view) { return false; },
      storeCallOptions());
  // 206 is the normal reply to a range request, and 200 comes from a store that ignores the Range
  // header. Other statuses, such as 403 or 404, and a failed transfer both count as not served.
  if (reply && (reply->status == 200 || reply->status == 206)) return true;
  std::string why = reply ? "status " + std::to_string(reply->status) : reply.error().message;
  logf("[download] the store did not serve file_id=%lld: %s", static_cast<long long>(fileID), why.c_str());
  return false;
}

// With none, nothing was written and the caller may fall back to a mirror. With busy, the outside
// call could not begin and the response already carries that answer, so nothing more may be
// written.
enum class StoredFileAnswer { redirected, busy, none };

// An error (nothing written) when the file's row cannot be read.
Result<StoredFileAnswer> answerWithStoredFile(const http::Request& req, http::Response& res, const RouteContext& ctx,
                                              int64_t fileID) {
  Database& db = ctx.db();
  const Config& config = ctx.config();
  auto file = stores::itemFileByID(db, fileID);
  if (!file) return std::unexpected(file.error());
  // A missing row is not an error: the read succeeded and found nothing, so it ends as none, like
  // a file that is not ready yet.
  if (!*file || !downloads::fileReadyAsStored((*file)->status)) return StoredFileAnswer::none;
  std::string key(utf8::trimmedCopy((*file)->objectKey));
  std::string name(utf8::trimmedCopy((*file)->originalFilename));
  if (key.empty()) return StoredFileAnswer::none;
  auto settings = effectiveR2Config(db, &config);
  if (!settings) return StoredFileAnswer::none;
  int64_t lifetime = downloadLifetime(*settings);

  std::string publicBase = effectiveR2PublicURL(db, configPublicURL(config));
  // The worker link needs both a public base and a signing secret; lacking either, the presigned
  // link below is used. This branch sends no probe and so begins no outside call.
  if (!publicBase.empty() && !siteConfigString(db, "r2_worker_download_secret", "").empty()) {
    std::string url = buildR2WorkerDownloadURL(publicBase, key, name);
    if (!url.empty()) {
      res.redirect(req, signR2WorkerDownloadURL(db, url, lifetime), 302);
      return StoredFileAnswer::redirected;
    }
  }
  auto presigner = NewR2Presigner(settings->endpoint, settings->region, settings->accessKeyID,
                                  settings->secretAccessKey, settings->bucket);
  if (!presigner) return StoredFileAnswer::none;
  auto url = presigner->PresignGetObjectAttachment(key, name, std::chrono::seconds(lifetime));
  if (!url || url->empty()) return StoredFileAnswer::none;
  // Begun only once a link exists, so a request that ends earlier takes up none of the store's
  // calls.
  auto call = beginOutsideCall(req, res, ctx, OutsideService::ObjectStore, kStoreCheckTimeout);
  if (!call) return StoredFileAnswer::busy;
  if (!storeServes(*call, *url, fileID)) return StoredFileAnswer::none;
  res.redirect(req, *url, 302);
  return StoredFileAnswer::redirected;
}

// The row number of the query: -1 when it is out of range, the automatic pick when absent.
Result<int> chosenRow(const http::Request& req, SqlRunner& db, int64_t itemID, const downloads::DownloadRows& rows) {
  // With three rows, "row=2" gives index 2 and "row=3" gives -1. The range is tested on the 64-bit
  // number, before it is narrowed to int, so a huge value cannot wrap round to a valid index.
  std::string raw(utf8::trimmedCopy(req.query().get("row")));
  if (raw.empty()) return downloads::downloadRowAutoPick(db, itemID, rows);
  int64_t n = parseInt64Clamped(raw);
  return n < 0 || n >= static_cast<int64_t>(rows.size()) ? -1 : static_cast<int>(n);
}

}  // namespace

// The check is on unless the setting turns it off. A request without a Host is refused, as there
// is nothing to compare with.
bool downloadRefererAllowed(const http::Request& req, SqlRunner& db) {
  if (!siteConfigBool(db, "download_check_referer", true)) return true;
  std::string host = lowerAscii(utf8::trimSpace(req.host));
  if (host.empty()) return false;
  std::string referer(utf8::trimmedCopy(req.header("Referer")));
  // Without a Referer the browser's Sec-Fetch-Site header decides, and only "same-origin" passes.
  // An address typed by hand sends "none" and is refused.
  if (referer.empty()) return equalFoldAscii(utf8::trimmedCopy(req.header("Sec-Fetch-Site")), "same-origin");
  auto parsed = boost::urls::parse_uri_reference(referer);
  // A relative reference parses but names no host, so it cannot show which site the click came
  // from.
  if (!parsed || !parsed->has_authority()) return false;
  std::string refHost(parsed->encoded_host_and_port());
  if (refHost.empty()) return false;
  // The port takes part in the comparison: for Host "example.com:8080" the Referer must carry
  // ":8080" too. Letter case does not matter.
  return equalFoldAscii(utf8::trimSpace(refHost), host);
}

std::string safePublicRedirectTarget(std::string_view target) {
  std::string_view t = utf8::trimSpace(target);
  if (t.starts_with('/') && !t.starts_with("//")) return std::string(t);
  std::string lower = lowerAscii(t.substr(0, 8));
  if (lower.starts_with("https://") || lower.starts_with("http://")) return std::string(t);
  return std::string(kBlockedPage);
}

// Ids below 1 cannot own or name an order, so they answer false without a query.
Result<bool> publishedItemHasPaidOrder(SqlRunner& db, int64_t userID, int64_t itemID) {
  if (userID < 1 || itemID < 1) return false;
  return stores::hasPaidOrder(db, userID, itemID);
}

// A rolling window of 24 hours back from the click, not a calendar day.
constexpr int64_t kDownloadCountWindow = 24 * 60 * 60;

// The ranking counts a visitor once a day per item: a member by account, a guest by its key;
// repeated downloads are logged all the same.
Result<bool> downloadCountedToday(SqlRunner& db, int64_t itemID, const std::optional<SessionUser>& user,
                                  const std::string& ip, int64_t now) {
  // For example, with now = 1000000 the search starts at 913600, which is 86400 seconds earlier.
  return user ? stores::memberDownloadedAfter(db, itemID, user->ID, now - kDownloadCountWindow)
              : stores::guestDownloadedAfter(db, itemID, ip, now - kDownloadCountWindow);
}

void recordDownload(SqlRunner& db, int64_t itemID, const std::optional<SessionUser>& user, const std::string& ip) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const long long item = static_cast<long long>(itemID);
  // Asked before the log row below is written, so that this download is not taken for an earlier
  // one.
  auto counted = downloadCountedToday(db, itemID, user, ip, now);
  // The download itself goes ahead: its record and count are only logged when they fail. A failed
  // check counts the download: the ranking may count a visitor twice, never drop one.
  logIfFailed(counted, "[download] today's downloads");
  logIfFailed(stores::logDownload(db, itemID, user ? std::optional(user->ID) : std::nullopt, ip, now),
              "[download] log row");
  // Three clicks by one member within the window leave three log rows but raise the counter once.
  if (counted && *counted) return;
  if (auto added = stores::addItemDownload(db, itemID); !added) {
    logf("[download] count of item %lld: %s", item, added.error().message.c_str());
  }
}

void recordDownloadWhenServed(const http::Request& req, http::Response& res, const RouteContext& ctx, int64_t itemID) {
  // The callback runs after this function has returned, so it holds its own copies of the database
  // handle, the viewer and the client key instead of references to req or ctx.
  res.whenServed([db = ctx.dbHandle(), itemID, user = ctx.viewer(), ip = clientKey(req)] {
    recordDownload(*db, itemID, user, ip);
  });
}

// True also covers the busy answer, because the response is written in that case as well. A failed
// read ends as false, like none, and leaves the response to the caller.
bool redirectArchiveFileByID(const http::Request& req, http::Response& res, const RouteContext& ctx, int64_t fileID) {
  auto answered = answerWithStoredFile(req, res, ctx, fileID);
  if (!answered) logf("[download] file %lld: %s", static_cast<long long>(fileID), answered.error().message.c_str());
  return answered && *answered != StoredFileAnswer::none;
}

Result<bool> redirectReadyArchiveDownload(const http::Request& req, http::Response& res, const RouteContext& ctx,
                                          int64_t itemID, int64_t fileID) {
  Database& db = ctx.db();
  auto file = stores::itemFileByID(db, fileID);
  if (!file) return std::unexpected(file.error());
  if (!*file || !downloads::fileReadyAsStored((*file)->status)) return false;
  // Ownership is asked of the item's lineage instead of comparing the two ids, so a file stored
  // under another item of the same lineage is accepted. This must come before
  // answerWithStoredFile, which does not look at the owner.
  auto held = stores::ItemLineage(db, itemID).holds((*file)->itemID);
  if (!held) return std::unexpected(held.error());
  if (!*held) return false;
  auto answered = answerWithStoredFile(req, res, ctx, fileID);
  if (!answered) return std::unexpected(answered.error());
  // Only a real redirect goes on to be recorded. Busy returns true without recording: the visitor
  // got no file, yet the caller must not write a second answer.
  switch (*answered) {
    case StoredFileAnswer::none:
      return false;
    case StoredFileAnswer::busy:
      return true;
    case StoredFileAnswer::redirected:
      break;
  }
  recordDownloadWhenServed(req, res, ctx, itemID);
  return true;
}

// Each step either answers and returns or lets the next one run, so at most one response is
// written. Rows are read only after every access check has passed.
void handlePublishedItemDownload(const http::Request& req, http::Response& res, const RouteContext& ctx,
                                 int64_t itemID) {
  if (itemID <= 0) return renderNotFound(req, res);
  Database& db = ctx.db();
  auto item = stores::publishedItem(db, itemID);
  if (!item) return respondError(req, res, item.error());
  if (!*item) return renderNotFound(req, res);
  // Comes before the sign-in checks, so a click from a foreign page goes to the configured target
  // and not to the login page.
  if (!downloadRefererAllowed(req, db)) return redirectIllegalDownloadReferer(req, res, db);

  const std::optional<SessionUser>& user = ctx.viewer();
  if (siteConfigBool(db, "download_need_login", false) && !user) return redirectLoginForDownload(req, res, ctx, itemID);
  // A paid item asks for sign-in even when the site-wide setting is off, because an order is
  // looked up by member id.
  if ((*item)->paidAccess()) {
    if (!user) return redirectLoginForDownload(req, res, ctx, itemID);
    // A failed check neither grants nor quietly refuses the download.
    auto paid = publishedItemHasPaidOrder(db, user->ID, itemID);
    if (!paid) return respondError(req, res, paid.error());
    if (!*paid) return res.error(403, T("item_download_pay_required"));
  }

  // A member's link (a paid one, or one the site gives members only) goes out on the session the
  // database still grants; the download's record is written after the reply, beyond any confirmation.
  if (Status confirmed = ctx.confirmAccess(); !confirmed) return respondError(req, res, confirmed.error());
  auto rows = downloads::itemDownloadRowsResolved(db, itemID, **item);
  if (!rows) return respondError(req, res, rows.error());
  if (rows->empty()) return downloadUnavailable(res);
  auto index = chosenRow(req, db, itemID, *rows);
  if (!index) return respondError(req, res, index.error());
  // -1 stands both for a row number out of range and for an automatic pick that found neither a
  // ready file nor a mirror.
  if (*index < 0) return downloadUnavailable(res);
  const downloads::DownloadRow& row = (*rows)[static_cast<size_t>(*index)];

  const Config& config = ctx.config();
  // Without a file or usable storage settings the row goes straight to its mirror. A false result
  // from the redirect leads there too, while true means the response is taken, be it a redirect or
  // the busy answer.
  if (row.fileID > 0 && effectiveR2Config(db, &config)) {
    auto redirected = redirectReadyArchiveDownload(req, res, ctx, itemID, row.fileID);
    if (!redirected) return respondError(req, res, redirected.error());
    if (*redirected) return;
  }
  std::string mirror(utf8::trimSpace(row.mirrorURL));
  if (mirror.empty()) return downloadUnavailable(res);
  res.redirect(req, mirror, 302);
  // Registered after the redirect is set, and run only when that redirect is served.
  recordDownloadWhenServed(req, res, ctx, itemID);
}

void HandleItemDownloadRedirect(http::Request& req, http::Response& res, const RouteContext& ctx) {
  std::string value(utf8::trimmedCopy(req.pathValue("id")));
  auto decoded = decodePublicRef(RefKind::Item, value, ctx.refSecret());
  // A public reference is tried first, then a plain number: if "42" does not decode as a
  // reference, it is read as item 42. An id of zero or less ends as not found in the shared
  // handler.
  int64_t id = decoded && *decoded > 0 ? *decoded : parseInt64Clamped(value);
  handlePublishedItemDownload(req, res, ctx, id);
}

// Unlike the /item route this one takes references only, so a value that does not decode is not
// found and is never tried as a number.
void HandleSoftItemDownloadRedirect(http::Request& req, http::Response& res, const RouteContext& ctx) {
  auto id = decodePublicRef(RefKind::Item, utf8::trimmedCopy(req.pathValue("ref")), ctx.refSecret());
  if (!id || *id <= 0) return renderNotFound(req, res);
  handlePublishedItemDownload(req, res, ctx, *id);
}

void HandlePageDownloadBlocked(http::Request& req, http::Response& res) {
  std::string title = T("page_download_blocked_title");
  std::string description = T("page_download_blocked_description");
  TemplateData page = baseTemplateData(req, title, "download_blocked");
  page.insert_or_assign("Keywords", T("page_download_blocked_keywords"));
  page.insert_or_assign("Description", description);
  // The title and description are used twice, for the page and for its sharing tags; the page asks
  // search engines not to index it.
  page.insert_or_assign(
      "SEO", Map{{"OgTitle", title}, {"OgDescription", description}, {"OgImage", ""}, {"RobotsNoindex", true}});
  renderHTML(req, res, "public/download_blocked.html", std::move(page));
}

}  // namespace vt::catalogue
