#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A file a handler opened for a reply's body; closed when the last response holding it is gone.
class OpenedFile {
 public:
  OpenedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  int fd() const { return fd_; }  // negative when the open failed
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

// Handlers fill a whole response in memory; the server writes it after the handler returns.
struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // When set, sent in place of body: a body kept for many replies (a compressed static file).
  std::shared_ptr<const std::string> sharedBody;
  // When set, the body is streamed from this file (static files) from offset for length bytes.
  std::string bodyFile;
  uint64_t bodyFileOffset = 0;
  uint64_t bodyFileLength = 0;
  // bodyFile as the handler already opened it, so that the server does not open it again.
  std::shared_ptr<const OpenedFile> bodyFileOpened;
  bool written = false;  // a handler has produced an answer

  std::string_view bodyInMemory() const { return sharedBody ? std::string_view(*sharedBody) : std::string_view(body); }

  void setHeader(std::string_view name, std::string value) { headers.set(name, std::move(value)); }
  void setCookie(const Cookie& c) { headers.add("Set-Cookie", c.serialize()); }
  void write(int statusCode, std::string_view contentType, std::string content);
  // Plain text body followed by a line feed, as a standard error reply.
  void error(int statusCode, std::string_view text);
  // Redirect with an absolute or root-relative location.
  void redirect(const Request& req, std::string_view location, int statusCode);

  // Work that counts what this reply serves (a view, a download): it runs once the reply is
  // final, after every layer, and only when it serves what was asked (a page or a redirect, status
  // 200 to 399). A reply that a later step turns into a refusal or a failure (an outage's 503)
  // counts nothing.
  void whenServed(std::function<void()> work) { servedWork_.push_back(std::move(work)); }
  // The server's last step before sending: runs that work when the status allows it, else drops it.
  void settleServed();

 private:
  std::vector<std::function<void()>> servedWork_;
};

// Standard reason phrase for a status code ("Not Found").
std::string_view statusText(int status);

}  // namespace vt::http
