/*
 * Serves the member's list of message threads, with an optional compose form for the member named
 * in the query. The handler lets socialListPage drive counting and reading through two callbacks,
 * then settles the unread total, looks up the compose peer and renders. The counting callback also
 * keeps the unread total in a local of the handler, so that one query serves both numbers. Errors
 * travel up as Results and are answered in the handler.
 */
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/utf8.h"
#include "social/messages_page_view.h"
#include "social/private_messages.h"
#include "social/social_shared.h"
#include "stores/messages/pm_messages.h"
#include "stores/messages/pm_threads.h"
#include "stores/users/user_follows.h"
#include "stores/users/user_reads.h"

namespace vt::social {

using namespace vt::db;
using namespace vt::core;

namespace {

// Counted in runes, so a cut never splits a multibyte character.
constexpr size_t kPreviewRunes = 80;

// The member named by `with`, when that is someone else who exists; none otherwise.
Result<std::optional<ComposePeerView>> composePeer(SqlRunner& db, const http::Request& req, int64_t callerID) {
  // A value below 1 or the caller's own id means no compose form, and is settled before any query
  // runs.
  const int64_t peerID = parseInt64Clamped(req.query().get("with"));
  if (peerID < 1 || peerID == callerID) return std::nullopt;
  auto peer = stores::readUserByID(db, peerID);
  if (!peer) return std::unexpected(peer.error());
  // An unknown member is not an error: the page still renders, just without the form.
  if (!*peer) return std::nullopt;
  auto following = stores::isFollowing(db, callerID, peerID);
  if (!following) return std::unexpected(following.error());
  return ComposePeerView{
      .id = peerID, .name = memberName((*peer)->username, (*peer)->nickname), .following = *following};
}

// A body of exactly 80 runes is kept whole; one of 81 becomes its first 80 plus the ellipsis.
std::string previewOf(std::string_view body) {
  if (utf8::runeCount(body) <= kPreviewRunes) return std::string(body);
  return std::string(utf8::truncateRunes(body, kPreviewRunes)) + "…";
}

// One page of the caller's threads with the newest body, the caller's unread count and the
// other member's names.
Result<std::vector<ThreadRowView>> threadPage(SqlRunner& db, int64_t callerID, int64_t page) {
  // The offset comes from the 1-based page: page 3 skips two pages of rows.
  auto threads = stores::listPMThreadsOf(db, callerID, kUserCenterPageSize, socialListOffset(page));
  if (!threads) return std::unexpected(threads.error());
  std::vector<ThreadRowView> rows;
  for (const stores::PMThreadEntry& entry : *threads) {
    // A thread row holds both members, so the peer is whichever of them is not the caller.
    rows.push_back({.threadID = entry.thread.id,
                    .peerID = entry.thread.peerOf(callerID),
                    .peer = memberName(entry.peerUsername, entry.peerNickname),
                    .lastAt = entry.thread.lastMessageAt,
                    .preview = previewOf(entry.lastBody),
                    .unread = entry.unread});
  }
  return rows;
}

}  // namespace

void HandleUserMessages(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const int64_t userID = ctx.user().ID;
  Database& db = ctx.db();
  // The unread total comes with the count of threads.
  std::optional<Result<stores::PMCounts>> counts;
  auto threads = socialListPage<ThreadRowView>(
      req, res, db,
      {.path = "/user/messages",
       .count = [userID, &counts](SqlRunner& db) -> Result<int64_t> {
         // Stored through the reference before the error check, so the handler can later tell a
         // failed count from one that never ran.
         counts = stores::countPMThreadsOf(db, userID);
         if (!*counts) return std::unexpected(counts->error());
         return (*counts)->threads;
       },
       .readPage = [userID](SqlRunner& db, int64_t page) { return threadPage(db, userID, page); },
       .tablesMissingKey = "pm_err_tables",
       .logTag = "[user pm list]"});
  if (!threads) return;
  // Without the message tables the list shows its tip and nothing is unread.
  Result<int64_t> unread = counts && *counts ? Result<int64_t>((*counts)->unread) : stores::countUnreadPMs(db, userID);
  // A missing table is let through here and becomes 0 by value_or below; other errors end the
  // request.
  if (!unread && !isTableMissing(unread.error())) return respondError(req, res, unread.error());
  // Looked up only after the list has succeeded, so a request that ended earlier costs no user or
  // follow query.
  auto peer = composePeer(db, req, userID);
  if (!peer) return respondError(req, res, peer.error());
  const MessagesPageView view{
      .threads = std::move(*threads), .unreadTotal = unread.value_or(0), .composePeer = std::move(*peer)};
  renderHTML(req, res, "user/messages.html",
             baseTemplateData(req, T("user_menu_messages"), "user", messagesPageData(view)));
}

}  // namespace vt::social
