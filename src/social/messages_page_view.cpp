/*
 * Builds the template values of the threads page on top of the shared list data. socialListData
 * fills the map first, using threadRowValue for each row, and messagesPageData then adds the
 * page's own keys.
 */
#include "social/messages_page_view.h"

#include <string>

namespace vt::social {

using namespace vt::core;

namespace {

// The link is derived from the thread id, so thread 42 gives /user/message/42.
Value threadRowValue(const ThreadRowView& row) {
  return Map{
      {"ThreadID", row.threadID},  {"PeerID", row.peerID},
      {"PeerName", row.peer.name}, {"PeerMasked", row.peer.masked},
      {"LastAt", row.lastAt},      {"Preview", row.preview},
      {"Unread", row.unread},      {"Href", "/user/message/" + std::to_string(row.threadID)},
  };
}

Value composePeerValue(const ComposePeerView& peer) {
  return Map{
      {"ID", peer.id},
      {"Name", peer.name.name},
      {"NameMasked", peer.name.masked},
      {"Following", peer.following},
  };
}

}  // namespace

Map messagesPageData(const MessagesPageView& view) {
  Map data = socialListData(view.threads, threadRowValue);
  // insert_or_assign lets the page's value win should the list data already hold the key; a plain
  // insert would keep the old one.
  data.insert_or_assign("ActiveNav", "messages");
  data.insert_or_assign("UnreadTotal", view.unreadTotal);
  data.insert_or_assign("ComposePeer", valueOr(view.composePeer, composePeerValue));
  return data;
}

}  // namespace vt::social
