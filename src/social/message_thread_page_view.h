#pragma once
// One message thread as its handler builds it, and its template values.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "social/social_shared.h"

namespace vt::social {

struct MessageView {
  int64_t id = 0;
  bool mine = false;  // the viewer sent it
  std::string body;
  int64_t createdAt = 0;
};

struct MessageThreadPageView {
  int64_t threadID = 0;
  int64_t peerID = 0;
  MemberName peer;
  std::vector<MessageView> messages;  // oldest first
  bool followingPeer = false;
  bool peerReplied = false;
  int64_t sentToday = 0;        // the viewer's messages in the thread today
  std::string tableMissingTip;  // the message table is missing
};

// The page's own data. What is left of today's sends counts down from the limit to 0, and the
// reply form shows only while the viewer follows the other member.
Map messageThreadPageData(const MessageThreadPageView& view);

}  // namespace vt::social
