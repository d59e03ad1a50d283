#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/request.h"

namespace vt::http {

enum class SameSite { Default, Lax, Strict, None };

struct Cookie {
  std::string name;
  std::string value;
  std::string path = "/";
  std::string domain;
  std::optional<int64_t> maxAge;  // seconds; negative or zero deletes the cookie ("Max-Age=0")
  bool httpOnly = false;
  bool secure = false;
  SameSite sameSite = SameSite::Lax;
  std::string serialize() const;
};

// Handlers fill a whole response in memory; the server writes it after the handler returns.
struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // When set, the body is streamed from this file (static files) from offset for length bytes.
  std::string bodyFile;
  uint64_t bodyFileOffset = 0;
  uint64_t bodyFileLength = 0;
  bool written = false;  // a handler has produced an answer

  void setHeader(std::string_view name, std::string value) { headers.set(name, std::move(value)); }
  void setCookie(const Cookie& c) { headers.add("Set-Cookie", c.serialize()); }
  void write(int statusCode, std::string_view contentType, std::string content);
  // Plain text body followed by a line feed, as a standard error reply.
  void error(int statusCode, std::string_view text);
  // Redirect with an absolute or root-relative location.
  void redirect(const Request& req, std::string_view location, int statusCode);
};

// Standard reason phrase for a status code ("Not Found").
std::string_view statusText(int status);

}  // namespace vt::http
