#pragma once
// A plain TCP client on loopback that speaks just enough HTTP/1.1 to check a server byte by byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/http/media_type.h"
#include "support/eventually.h"

namespace vt::test {

// The content types the tests post.
constexpr const char* kForm = "application/x-www-form-urlencoded";
constexpr const char* kJSON = "application/json";

struct RawResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-cased names; the last of a repeated one
  std::vector<std::string> setCookies;         // every Set-Cookie line
  std::string body;
};

// A plain TCP client that speaks just enough HTTP/1.1 to check the server byte by byte.
class RawClient {
 public:
  // `from`, when given, is the loopback address the connection comes from ("127.0.0.2").
  explicit RawClient(uint16_t port, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
          ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd_);
        throw std::runtime_error("bind");
      }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  }
  ~RawClient() { ::close(fd_); }

  void send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send");
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads one response, each part within `wait`; a HEAD response carries no body whatever its
  // Content-Length.
  std::optional<RawResponse> read(bool head = false, std::chrono::milliseconds wait = kWaitLimit) {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(wait)) return std::nullopt;
    }
    RawResponse res;
    std::string headerText = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    std::size_t lineEnd = headerText.find("\r\n");
    res.status = std::stoi(headerText.substr(9, 3));
    while (lineEnd != std::string::npos) {
      std::size_t next = headerText.find("\r\n", lineEnd + 2);
      std::string line =
          headerText.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
      std::size_t colon = line.find(':');
      const std::string value = line.substr(colon + 1);
      const std::string name = lowerAscii(line.substr(0, colon));
      res.headers[name] = std::string(http::trimAscii(value));
      if (name == "set-cookie") res.setCookies.push_back(res.headers[name]);
      lineEnd = next;
    }
    std::size_t length =
        head || !res.headers.contains("content-length") ? 0 : std::stoul(res.headers["content-length"]);
    while (buffer_.size() < length) {
      if (!fill(wait)) return std::nullopt;
    }
    res.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return res;
  }

  int fd() const { return fd_; }

  // True when the server closes the connection (within kWaitLimit), with nothing more to read.
  bool closes() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kWaitLimit).count())) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, 0) <= 0;
  }

 private:
  bool fill(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  std::string buffer_;
};

}  // namespace vt::test
