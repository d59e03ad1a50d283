#pragma once
// The status line and header block of a reply as they go on the wire.
#include <cstdint>
#include <string>

#include "platform/http/response.h"

namespace vt::http {

struct ReplyFraming {
  int status = 200;     // already checked to be three digits
  uint64_t length = 0;  // of the body that follows (or would follow, for HEAD)
  bool head = false;    // a HEAD request: the length is announced, no body follows
  bool bodyAllowed = true;
  bool keepAlive = true;
  unsigned version = 11;  // 10 or 11
};

// A longer header name or value is not sent: clients refuse such lines anyway.
constexpr std::size_t kMaxReplyFieldSize = 65'533;

// Appends the head of `res` to out: the handler's fields in their order (a name that repeats
// joins its first occurrence; Content-Length, Transfer-Encoding and Connection are the server's
// own), then Date, a sniffed Content-Type, Content-Length and Connection as the framing needs.
// False when a field is too large to send.
bool appendResponseHead(std::string& out, const Response& res, const ReplyFraming& framing);

}  // namespace vt::http
