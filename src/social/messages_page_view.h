#pragma once
// The member's message threads page as its handler builds it, and its template values.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/value.h"
#include "social/list_page.h"
#include "social/social_shared.h"

namespace vt::social {

struct ThreadRowView {
  int64_t threadID = 0;
  int64_t peerID = 0;
  MemberName peer;
  int64_t lastAt = 0;
  std::string preview;  // the newest message, cut
  int64_t unread = 0;
};

// The member a compose form writes to (`?with=`).
struct ComposePeerView {
  int64_t id = 0;
  MemberName name;
  bool following = false;
};

struct MessagesPageView {
  SocialListView<ThreadRowView> threads;
  int64_t unreadTotal = 0;
  std::optional<ComposePeerView> composePeer;  // none: no compose form
};

// The page's own data: the list's fields, ActiveNav, UnreadTotal and ComposePeer (null when
// there is none); each row links to its thread.
Map messagesPageData(const MessagesPageView& view);

}  // namespace vt::social
