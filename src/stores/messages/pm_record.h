#pragma once
// Private messages: one thread per pair of members (vt_user_pm_threads, the smaller id first),
// its messages (vt_user_pm_messages) and each member's read mark (vt_user_pm_reads).
#include <cstdint>
#include <string>

namespace vt::stores {

struct PMThread {
  int64_t id = 0;
  int64_t userSmall = 0;
  int64_t userLarge = 0;
  int64_t lastMessageAt = 0;

  bool hasMember(int64_t userID) const { return userID == userSmall || userID == userLarge; }
  // The other member of the thread, for one of its members.
  int64_t peerOf(int64_t userID) const { return userID == userSmall ? userLarge : userSmall; }
};

struct PMMessage {
  int64_t id = 0;
  int64_t senderID = 0;
  std::string body;
  int64_t createdAt = 0;
};

// A thread in a member's list: the other member's names, the newest body and the member's unread
// count.
struct PMThreadEntry {
  PMThread thread;
  std::string peerUsername;  // "" when the account is gone
  std::string peerNickname;
  std::string lastBody;
  int64_t unread = 0;
};

}  // namespace vt::stores
