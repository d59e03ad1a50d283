#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/masks/masks.h"
#include "core/session/request_context.h"
#include "core/view/list_pager.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "platform/base/utf8.h"
#include "social/list_page.h"
#include "social/private_messages.h"
#include "social/social_shared.h"
#include "stores/messages/pm_messages.h"
#include "stores/messages/pm_threads.h"
#include "stores/users/user_follows.h"
#include "stores/users/user_reads.h"

namespace vt::social {

namespace {

constexpr size_t kPreviewRunes = 80;

// The member named by `with`, when that is someone else who exists; null otherwise.
Result<Value> composePeer(SqlRunner& db, const http::Request& req, int64_t callerID) {
  const int64_t peerID = parseInt64Clamped(req.query().get("with"));
  if (peerID < 1 || peerID == callerID) return Value();
  auto peer = stores::readUserByID(db, peerID);
  if (!peer) return std::unexpected(peer.error());
  if (!*peer) return Value();
  auto following = stores::isFollowing(db, callerID, peerID);
  if (!following) return std::unexpected(following.error());
  return Value(Map{
      {"ID", peerID},
      {"Name", memberDisplayName(Value((*peer)->username), Value((*peer)->nickname))},
      {"NameMasked", MaskLoginDisplay(utf8::trimmedCopy((*peer)->username))},
      {"Following", *following},
  });
}

std::string previewOf(std::string_view body) {
  if (utf8::runeCount(body) <= kPreviewRunes) return std::string(body);
  return std::string(utf8::truncateRunes(body, kPreviewRunes)) + "…";
}

Value threadRow(const stores::PMThreadEntry& entry, int64_t callerID) {
  const int64_t threadID = entry.thread.id;
  return Map{
      {"ThreadID", threadID},
      {"PeerID", entry.thread.peerOf(callerID)},
      {"PeerName", memberDisplayName(Value(entry.peerUsername), Value(entry.peerNickname))},
      {"PeerMasked", MaskLoginDisplay(utf8::trimmedCopy(entry.peerUsername))},
      {"LastAt", entry.thread.lastMessageAt},
      {"Preview", previewOf(entry.lastBody)},
      {"Unread", entry.unread},
      {"Href", "/user/message/" + std::to_string(threadID)},
  };
}

// One page of the caller's threads with the newest body, the caller's unread count and the
// other member's names.
Result<List> threadPage(SqlRunner& db, int64_t callerID, int64_t page) {
  auto threads = stores::listPMThreadsOf(db, callerID, kUserCenterPageSize, socialListOffset(page));
  if (!threads) return std::unexpected(threads.error());
  List rows;
  for (const stores::PMThreadEntry& entry : *threads) rows.push_back(threadRow(entry, callerID));
  return rows;
}

}  // namespace

void HandleUserMessages(http::Request& req, http::Response& res) {
  const RequestContext* ctx = requireRequestContext(req, res);
  if (!ctx) return;
  const std::optional<SessionUser>& user = ctx->user();
  if (!user) return res.redirect(req, "/login?redirect=/user/messages", 302);
  if (req.method != "GET" && req.method != "HEAD") return res.error(405, "method");
  const int64_t userID = user->ID;
  std::optional<Map> data = socialListPage(
      req, res, ctx->db().get(),
      {.path = "/user/messages",
       .count = [userID](SqlRunner& db) { return stores::countPMThreadsOf(db, userID); },
       .readPage = [userID](SqlRunner& db, int64_t page) { return threadPage(db, userID, page); },
       .tablesMissingKey = "pm_err_tables",
       .logTag = "[user pm list]"});
  if (!data) return;
  const std::shared_ptr<Database>& db = ctx->db();
  data->insert_or_assign("ActiveNav", "messages");
  if (db) {
    // Without the message tables the list shows its tip and nothing is unread.
    auto unread = stores::countUnreadPMs(*db, userID);
    if (!unread && !pmTableMissing(&unread.error())) return respondError(req, res, unread.error());
    auto peer = composePeer(*db, req, userID);
    if (!peer) return respondError(req, res, peer.error());
    data->insert_or_assign("UnreadTotal", unread.value_or(0));
    data->insert_or_assign("ComposePeer", std::move(*peer));
  } else {
    data->insert_or_assign("UnreadTotal", int64_t{0});
    data->insert_or_assign("ComposePeer", Value());
  }
  renderHTML(res, "user/messages.html", baseTemplateData(req, T("user_menu_messages"), "user", std::move(*data)));
}

}  // namespace vt::social
