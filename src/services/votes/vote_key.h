#pragma once
// The guest vote key: the browser's vt_vote_vid cookie, under which a visitor who is not signed
// in holds likes and dislikes.
#include <string>
#include <string_view>

#include "platform/http/handler.h"

namespace vt::services {

inline constexpr std::string_view kVoteAnonCookie = "vt_vote_vid";

// The request's guest key (its first vt_vote_vid cookie, trimmed, 16 to 64 bytes), or empty.
std::string usableVoteAnonKey(const http::Request& req);
// The request's guest key, else a new one (64 hex digits) set as the cookie on the response.
std::string ensureVoteAnonKey(http::Response& res, const http::Request& req);

}  // namespace vt::services
