/*
 * Takes an inquiry posted as JSON by a member or a visitor, stores it and notifies the admins. The
 * text is checked first, then a visitor's captcha, then the rate limit, and the first refusal ends
 * the request. Counting recent rows and inserting happen in the store lambda, which runs under a
 * named lock for the requester when a limit applies. The lambda leaves its outcome in limitedBy
 * and inquiryID, and the reply is chosen from them after it has returned.
 */
#include "helpdesk/source_inquiry_api.h"

#include <boost/json.hpp>
#include <ctime>
#include <optional>

#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/client_address.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "db/database.h"
#include "db/named_lock.h"
#include "helpdesk/inquiry_rules.h"
#include "helpdesk/rate_window.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/captcha/captcha.h"
#include "services/mail/admin_notices.h"
#include "services/markdown/markdown.h"
#include "stores/inquiries/inquiry_store.h"

namespace vt::helpdesk {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// The values are the gap in seconds, the hourly cap and the daily cap: a visitor must wait 60
// seconds between inquiries and gets 5 an hour and 15 a day.
constexpr RateRule kMemberRule{30, 20, 50};
constexpr RateRule kGuestRule{60, 5, 15};

// The texts as posted; the handler trims or sanitizes them before use.
struct sourceInquiryReq {
  std::string contact;
  std::string description;
  std::string captchaKey;
  std::string captcha;
  std::string website;  // the trap: people never see it, so never fill it
};

// The body's members as texts; absent or null members are empty, any other type is an error.
std::optional<sourceInquiryReq> decodeRequest(std::string_view body) {
  // With an error code passed in, a syntax error is reported through it and not thrown.
  boost::system::error_code ec;
  boost::json::value doc = boost::json::parse(utf8::skipByteOrderMark(body), ec);
  if (ec) return std::nullopt;
  sourceInquiryReq out;
  // A body of JSON null gives five empty texts, not an error, so the handler's own checks decide
  // about it.
  if (doc.is_null()) return out;
  if (!doc.is_object()) return std::nullopt;
  const std::pair<const char*, std::string*> members[] = {{"contact", &out.contact},
                                                          {"description", &out.description},
                                                          {"captcha_key", &out.captchaKey},
                                                          {"captcha", &out.captcha},
                                                          {"website", &out.website}};
  for (auto [name, target] : members) {
    const boost::json::value* v = doc.as_object().if_contains(name);
    if (!v || v->is_null()) continue;
    // One member of a wrong type, such as a number for contact, rejects the whole body.
    if (!v->is_string()) return std::nullopt;
    *target = std::string(v->as_string());
  }
  return out;
}

// Returns at most max bytes. "ab€" has 5 bytes; cut at 4, it backs up over two continuation bytes
// to 2 and gives "ab". Reading text[end] is in range, because only a text longer than max gets
// that far.
std::string cutBytes(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  // Never split a UTF-8 sequence: back up to the start of the character that crosses the cut.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// key names a translation and is not the message itself; T looks the text up.
void refuseInquiry(http::Response& res, int status, std::string_view key) { jsonMsg(res, status, false, T(key)); }

void accepted(http::Response& res) { jsonPayload(res, true, Map{{"ok", true}}); }

}  // namespace

void HandleAPISourceInquiry(http::Request& req, http::Response& res, const RouteContext& ctx) {
  const bool debug = ctx.debug();

  auto body = decodeRequest(req.body);
  if (!body) return refuseInquiry(res, 400, "error_invalid_request");
  // A filled trap gets the same reply as a stored inquiry, but nothing is stored and no notice
  // goes out.
  if (!utf8::trimSpace(body->website).empty()) {
    if (debug) logf("[source_inquiry] honeypot triggered ip=%s", getClientIP(req).c_str());
    return accepted(res);
  }
  // Sanitized before the checks, so that the lengths and patterns are tested on the very text that
  // is stored.
  const std::string contact = SanitizePlainText(body->contact);
  const std::string description = SanitizePlainText(body->description);
  if (contact.empty() || utf8::runeCount(contact) > 200 || !sourceInquiryContactPlausible(contact)) {
    return refuseInquiry(res, 400, "nav_source_inquiry_err_contact");
  }
  const std::optional<SessionUser>& user = ctx.viewer();
  // 0 marks a visitor in the stored row, and the back office's list relies on it to tell visitors
  // from members.
  const int64_t userID = user ? user->ID : 0;
  if (!sourceInquiryDescValid(description, !user)) return refuseInquiry(res, 400, "nav_source_inquiry_err_desc");
  // Only visitors need a captcha, and it is verified after the text has passed, so a refused text
  // never gets this far.
  if (!user && !VerifyCaptcha(utf8::trimSpace(body->captchaKey), utf8::trimSpace(body->captcha))) {
    return refuseInquiry(res, 400, "nav_source_inquiry_err_captcha");
  }
  // The cut address is used for the count, the lock name and the stored row, so the three agree.
  const std::string ip = cutBytes(clientKey(req), 45);
  // The limits answer before the shape of a member's address is judged.
  const bool badAddress = user && contact.find('@') != std::string::npos && !sourceInquiryEmailShape(contact);
  const std::string userAgent = cutBytes(utf8::trimmedCopy(req.header("User-Agent")), 512);
  // One clock reading serves the limit windows, the stored time and the notice.
  const int64_t now = std::time(nullptr);
  // Members are limited by id and visitors by address. A visitor with an empty address has no key
  // to count by and goes without limit and lock.
  const bool limited = user || !ip.empty();
  // The differing prefixes keep a member's id and a visitor's address from naming the same lock.
  const std::string lockName = user ? "vt_inquiry_user_" + std::to_string(userID) : "vt_inquiry_ip_" + ip;

  RateRefusal limitedBy;
  int64_t inquiryID = 0;
  // An empty Status means only that the database calls worked: a refusal returns it too, with
  // inquiryID left at 0, so the caller must test limitedBy and badAddress before treating the
  // inquiry as stored.
  auto store = [&](SqlRunner& conn) -> Status {
    if (limited) {
      // The interval passed here must come from the same rule as the one applied below, since
      // withinInterval is counted with it.
      auto recent = user ? stores::countRecentMemberInquiries(conn, userID, now, kMemberRule.intervalSeconds)
                         : stores::countRecentGuestInquiries(conn, ip, now, kGuestRule.intervalSeconds);
      if (!recent) return std::unexpected(recent.error());
      limitedBy = rateLimitRefusal(*recent, user ? kMemberRule : kGuestRule, now);
    }
    if (!limitedBy.reason.empty() || badAddress) return {};
    auto id = stores::insertInquiry(conn, {.userID = userID,
                                           .contact = contact,
                                           .description = description,
                                           .ip = ip,
                                           .userAgent = userAgent,
                                           .createdAt = now});
    if (!id) return std::unexpected(id.error());
    inquiryID = *id;
    return {};
  };
  // The lock has to span both the count and the insert; otherwise two simultaneous requests could
  // each count no recent row and both insert.
  Status stored = limited ? withNamedLock(ctx.db(), lockName, store) : store(ctx.db());
  if (!stored) return respondError(req, res, stored.error());
  if (!limitedBy.reason.empty()) {
    if (debug) {
      logf("[source_inquiry] rate limited ip=%s user_id=%lld reason=%s", ip.c_str(), static_cast<long long>(userID),
           limitedBy.reason.c_str());
    }
    // For example, a visitor whose last inquiry is 20 seconds old is told to wait 60 - 20 = 40
    // seconds.
    res.setHeader("Retry-After", std::to_string(limitedBy.retryAfter));
    return refuseInquiry(res, 429, sourceInquiryRateLimitMessage(limitedBy.reason));
  }
  if (badAddress) return refuseInquiry(res, 400, "nav_source_inquiry_err_contact");
  const std::string userName = user ? utf8::trimmedCopy(user->Username) : std::string();
  // Reached only once the row is stored, so inquiryID is the new row's id here.
  NotifyAdminSourceInquiry(
      ctx,
      {.inquiryID = inquiryID, .contact = contact, .description = description, .userName = userName, .createdAt = now});
  accepted(res);
}

}  // namespace vt::helpdesk
