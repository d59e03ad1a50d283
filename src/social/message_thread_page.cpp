/*
 * Renders one private message thread for either of its two members. The handler loads the thread,
 * checks membership, and fills a single MessageThreadPageView in two steps: first the other
 * member's names, the follow and today's sends, then the messages. Both steps need the threadID
 * and peerID set when the view is created. An error in either step replaces the page, but a
 * missing message table still gives a page, with a tip.
 */
#include <ctime>

#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/http/escape.h"
#include "social/message_thread_page_view.h"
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

// The thread's messages and whether the other member wrote; without the message table, none
// and the tip.
Status readMessages(SqlRunner& db, MessageThreadPageView& view, int64_t callerID) {
  auto messages = stores::listPMMessages(db, view.threadID);
  if (!messages) {
    if (!isTableMissing(messages.error())) return std::unexpected(messages.error());
    view.tableMissingTip = T("pm_err_tables");
    // Reported as success so that the page still renders and can show the tip.
    return {};
  }
  for (const stores::PMMessage& message : *messages) {
    // One message from the other member is enough; the flag starts from the view's default and is
    // never cleared here.
    if (message.senderID == view.peerID) view.peerReplied = true;
    view.messages.push_back(
        {.id = message.id, .mine = message.senderID == callerID, .body = message.body, .createdAt = message.createdAt});
  }
  return {};
}

// The other member's names, the follow and today's sends.
Status readThreadSide(SqlRunner& db, MessageThreadPageView& view, int64_t callerID) {
  auto peer = stores::readUserByID(db, view.peerID);
  if (!peer) return std::unexpected(peer.error());
  // A member whose row is gone is no error: the names keep their defaults and the thread still
  // opens.
  if (*peer) view.peer = memberName((*peer)->username, (*peer)->nickname);
  auto following = stores::isFollowing(db, callerID, view.peerID);
  // Any failure to read the follow ends the page, a missing follow table included.
  if (!following) return std::unexpected(following.error());
  view.followingPeer = *following;
  auto sent = pmSentInDay(db, view.threadID, callerID, std::time(nullptr));
  // Without the message table nothing was sent; the messages' tip says why.
  if (!sent && !isTableMissing(sent.error())) return std::unexpected(sent.error());
  // The fallback of 0 is reached only when the message table is missing, as other errors have
  // returned above.
  view.sentToday = sent.value_or(0);
  return {};
}

}  // namespace

void HandleUserMessageThread(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const int64_t threadID = parseInt64Clamped(req.pathValue("id"));
  // An id below 1 is answered as not found without asking the database.
  if (threadID < 1) return renderNotFound(req, res);
  const SessionUser& user = ctx.user();
  Database& db = ctx.db();

  auto readFailed = [&](const Error& err) { respondError(req, res, err); };
  auto thread = stores::pmThreadByID(db, threadID);
  if (!thread) {
    const Error& err = thread.error();
    // A missing thread table is shown as unavailable with the message tip; other errors pass
    // through unchanged.
    return readFailed(isTableMissing(err) ? err.shownAs(ErrorKind::Unavailable, "pm_err_tables") : err);
  }
  // Only the two members read a thread; to anyone else it does not exist.
  if (!*thread || !(*thread)->hasMember(user.ID)) return renderNotFound(req, res);
  // peerOf is asked only now that the caller is known to be one of the two members.
  MessageThreadPageView view{.threadID = threadID, .peerID = (*thread)->peerOf(user.ID)};
  if (Status side = readThreadSide(db, view, user.ID); !side) return readFailed(side.error());
  if (Status history = readMessages(db, view, user.ID); !history) return readFailed(history.error());
  renderHTML(
      req, res, "user/message_thread.html",
      baseTemplateData(req, view.peer.name + " · " + T("user_pm_peer_suffix"), "user", messageThreadPageData(view)));
}

}  // namespace vt::social
