/*
 * Finds or makes the key that stands for a guest voter. A usable cookie is taken as it is;
 * otherwise a new key is made and marked fresh, which tells the caller to send it back through
 * voteAnonCookie, or the next request would get a different key.
 */
#include "services/votes/vote_key.h"

#include <openssl/rand.h>

#include <chrono>

#include "platform/base/format.h"
#include "platform/base/utf8.h"

namespace vt::services {

namespace {

// In seconds: 365 * 24 * 60 * 60.
constexpr int64_t kVoteCookieMaxAge = 31536000;

std::string newVoteAnonKey() {
  unsigned char bytes[32];
  // RAND_bytes returns 1 on success. The 32 bytes become 64 hex digits, just the longest key
  // usableVoteAnonKey accepts when the cookie comes back.
  if (RAND_bytes(bytes, sizeof bytes) == 1) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
      key += kHex[b >> 4];
      key += kHex[b & 15];
    }
    return key;
  }
  auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  return ("f" + strf("%llx", static_cast<unsigned long long>(nanos.count()))).substr(0, 64);
}

}  // namespace

std::string usableVoteAnonKey(const http::Request& req) {
  auto cookie = req.cookie(kVoteAnonCookie);
  if (!cookie) return "";
  std::string_view key = utf8::trimSpace(*cookie);
  // Only the length after trimming is checked, not the characters.
  return key.size() >= 16 && key.size() <= 64 ? std::string(key) : "";
}

GuestVoteKey guestVoteKey(const http::Request& req) {
  if (std::string key = usableVoteAnonKey(req); !key.empty()) return {std::move(key), false};
  return {newVoteAnonKey(), true};
}

http::Cookie voteAnonCookie(std::string key) {
  http::Cookie cookie;
  cookie.name = std::string(kVoteAnonCookie);
  cookie.value = std::move(key);
  cookie.maxAge = kVoteCookieMaxAge;
  cookie.httpOnly = true;
  cookie.sameSite = http::SameSite::Lax;
  return cookie;
}

}  // namespace vt::services
