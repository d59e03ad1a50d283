/*
 * Turns a thread view into the map of values its page template reads. Each message becomes a
 * nested map through messageValue, while the peer's fields and the send allowance go in at the top
 * level. It only reads the view and runs no queries.
 */
#include "social/message_thread_page_view.h"

#include <algorithm>

#include "core/view/view_values.h"

namespace vt::social {

using namespace vt::core;

namespace {

// The time goes out both raw and as text; a createdAt of 0 gives empty text.
Value messageValue(const MessageView& message) {
  return Map{
      {"ID", message.id},
      {"Mine", message.mine},
      {"Body", message.body},
      {"Created", message.createdAt},
      {"CreatedStr", unixTimeStr(message.createdAt)},
  };
}

}  // namespace

// With a limit of 2, sentToday 1 leaves 1, and 3 is held at 0 instead of -1. RemainingToday
// ignores peerReplied, which is passed beside it.
Map messageThreadPageData(const MessageThreadPageView& view) {
  return Map{
      {"ActiveNav", "messages"},
      {"ThreadID", view.threadID},
      {"PeerID", view.peerID},
      {"PeerName", view.peer.name},
      {"PeerMasked", view.peer.masked},
      {"Messages", listOf(view.messages, messageValue)},
      {"FollowingPeer", view.followingPeer},
      {"PeerReplied", view.peerReplied},
      {"SentTodayCount", view.sentToday},
      {"RemainingToday", std::max<int64_t>(0, kPMDailyLimitUntilReply - view.sentToday)},
      {"TableMissingTip", view.tableMissingTip},
      {"BackToListURL", "/user/messages"},
      {"ShowSendComposer", view.followingPeer},
  };
}

}  // namespace vt::social
