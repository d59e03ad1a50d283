#pragma once
// The request as handlers see it; Beast stays inside the server files.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::http {

// Header names compare ignoring ASCII case; values keep their order of arrival.
class Headers {
 public:
  // First value of the header, or empty text.
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;
  std::vector<std::string> values(std::string_view name) const;
  void set(std::string_view name, std::string value);  // replaces every value of the name
  void add(std::string_view name, std::string value);
  void remove(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& all() const { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// Decoded name/value pairs of a query string or form body, in order of appearance.
class Values {
 public:
  static Values parse(std::string_view encoded);  // application/x-www-form-urlencoded
  std::string get(std::string_view name) const;   // first value, or empty text
  bool has(std::string_view name) const;
  std::vector<std::string> all(std::string_view name) const;
  void add(std::string name, std::string value) { items_.emplace_back(std::move(name), std::move(value)); }
  void set(std::string name, std::string value);
  void remove(std::string_view name);
  // Form-encoded with keys in ascending byte order, as the server builds its own query strings.
  std::string encode() const;
  const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

struct UploadedFile {
  std::string field;
  std::string filename;
  std::string contentType;
  std::string data;
};

struct Request {
  std::string method;    // "GET", "POST", ...
  std::string target;    // as sent: path and query
  std::string path;      // decoded path, without the query
  std::string rawPath;   // path as sent (still escaped)
  std::string rawQuery;  // text after '?', undecoded
  std::string host;      // Host header
  Headers headers;
  std::string body;
  std::string remoteAddr;  // "ip:port" of the peer
  bool tls = false;        // arrived over TLS (never true for the plain server; kept for proxies' tests)
  // Decided by the server from the peer alone (ServerOptions::trustedProxy), the one answer for
  // the whole request: whether it came through a reverse proxy the site trusts. Forwarding
  // headers (X-Forwarded-*, X-Real-IP and their kin) are believed only then.
  bool viaTrustedProxy = false;
  // The client's address under that answer: the peer's, or the one the trusted proxy names
  // (ServerOptions::clientBehind). Empty in a request built by hand, which stands for its peer.
  std::string clientAddress;
  // When the server had read it (its header, and its body when one is read), by the steady clock:
  // what bounds its waits count from. Unset in a request built by hand.
  std::chrono::steady_clock::time_point receivedAt{};
  // Values set by router patterns such as /soft/{ref}.
  std::vector<std::pair<std::string, std::string>> pathValues;
  // What the application attaches for the length of the request (its request context); the
  // server and the router never look inside it.
  std::shared_ptr<const void> appContext;
  // Set by the server while it holds a large body unread (its route asked to be consulted first):
  // the handlers answer only what they would refuse on the header alone, or set bodyAdmitted,
  // after which the server reads the body and serves the request again, whole.
  bool bodyPending = false;
  bool bodyAdmitted = false;

  std::string header(std::string_view name) const { return headers.get(name); }
  const Values& query() const;
  // Query values merged with an urlencoded or multipart body's values (body first, as forms expect).
  const Values& form() const;
  const std::vector<UploadedFile>& files() const;  // multipart parts that carried a filename
  std::optional<std::string> cookie(std::string_view name) const;
  std::string pathValue(std::string_view name) const;

 private:
  mutable std::optional<Values> query_;
  mutable std::optional<Values> form_;
  mutable std::vector<UploadedFile> files_;
};

}  // namespace vt::http
