#pragma once
// A writer's mark as its cookie carries it: "<origin>-<number>-<MAC>", the MAC the first 16 bytes
// of an HMAC-SHA256 of "<origin>-<number>", in hexadecimal. The key is derived from the site's
// secret (app.item_url_secret, which every process of the site shares) under a label of its own,
// so that it signs nothing else and nothing else passes for a mark. So a client can only send back
// a mark a process of the site gave it, or one of its own making that counts as none.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/hmac_sha256.h"
#include "platform/http/request.h"

namespace vt::core {

inline constexpr std::string_view kWriterMarkCookie = "vt_fresh";

struct WriterMark {
  std::string origin;  // the change-log origin of the process that set it
  uint64_t seq = 0;    // the number of the writer's last change there
};

class WriterMarkSeal {
 public:
  // The seal of a site secret; fails for a blank one.
  static Result<WriterMarkSeal> ofSecret(std::string_view siteSecret);

  Result<std::string> sign(std::string_view origin, uint64_t seq) const;
  // The mark a value names when this seal signed it; none for any other value (an altered origin,
  // number or MAC, another site's key, the unsigned form marks had before).
  std::optional<WriterMark> open(std::string_view value) const;

 private:
  explicit WriterMarkSeal(HmacSha256 mac) : mac_(std::move(mac)) {}
  Result<std::string> macOf(std::string_view signedText) const;

  HmacSha256 mac_;
};

// The seal of the current configuration's secret, kept per thread while the secret stays the same
// (the pointer holds until this thread's next call); none without a configuration or a secret.
const WriterMarkSeal* currentWriterMarkSeal();

// The mark a request carries, when that seal signed it.
std::optional<WriterMark> signedWriterMarkOf(const http::Request& req);

}  // namespace vt::core
