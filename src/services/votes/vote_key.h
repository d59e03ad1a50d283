#pragma once
// The guest vote key: the browser's vt_vote_vid cookie, under which a visitor who is not signed
// in holds likes and dislikes.
#include <string>
#include <string_view>

#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::services {

inline constexpr std::string_view kVoteAnonCookie = "vt_vote_vid";

// The request's guest key (its first vt_vote_vid cookie, trimmed, 16 to 64 bytes), or empty.
std::string usableVoteAnonKey(const http::Request& req);

struct GuestVoteKey {
  std::string key;
  bool fresh = false;  // made for this request: the reply sets it as the cookie (voteAnonCookie)
};
// The request's guest key, else a new one (64 hex digits).
GuestVoteKey guestVoteKey(const http::Request& req);
// The cookie that keeps a guest key in the browser for a year.
http::Cookie voteAnonCookie(std::string key);

}  // namespace vt::services
