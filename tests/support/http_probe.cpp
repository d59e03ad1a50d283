/*
 * Sends one request over a new loopback connection and gathers the reply until it is complete, the
 * peer closes or the time is up. The bytes received so far are parsed again from the start after
 * each read, so no parser state is carried between reads.
 */
#include "support/http_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace vt::test {

namespace {

using Clock = std::chrono::steady_clock;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Leaves the result untouched, with status 0, until the blank line after the headers has arrived;
// httpProbe relies on that to know it must read on. In "HTTP/1.1 200 OK" the code sits at offset
// 9.
void parse(const std::string& raw, ProbeReply& out) {
  const std::size_t headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string::npos || !raw.starts_with("HTTP/1.")) return;
  const std::size_t lineEnd = raw.find("\r\n");
  out.status = std::atoi(raw.substr(9, 3).c_str());
  std::size_t at = lineEnd + 2;
  while (at < headEnd) {
    std::size_t next = raw.find("\r\n", at);
    std::string line = raw.substr(at, next - at);
    if (std::size_t colon = line.find(':'); colon != std::string::npos) {
      std::size_t value = line.find_first_not_of(' ', colon + 1);
      out.headers[lower(line.substr(0, colon))] = value == std::string::npos ? "" : line.substr(value);
    }
    at = next + 2;
  }
  out.body = raw.substr(headEnd + 4);
}

}  // namespace

ProbeReply httpProbe(int port, const ProbeRequest& request, std::chrono::milliseconds wait) {
  ProbeReply reply;
  const auto start = Clock::now();
  const auto deadline = start + wait;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return reply;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string raw;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string text = request.method + " " + request.target + " HTTP/1.1\r\nHost: site.test\r\nConnection: close\r\n";
    for (const auto& [name, value] : request.headers) text += name + ": " + value + "\r\n";
    // A POST with an empty body still states a length of 0.
    if (!request.body.empty() || request.method == "POST")
      text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    text += "\r\n" + request.body;
    std::size_t sent = 0;
    while (sent < text.size()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
      // would end the test process.
      ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buf[16384];
    while (true) {
      // The time left is worked out anew each round, so a reply that trickles in cannot stretch
      // the total wait.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      // A reply without Content-Length is accepted only here, when the connection ends.
      if (n <= 0) {
        parse(raw, reply);
        break;
      }
      raw.append(buf, static_cast<std::size_t>(n));
      ProbeReply whole;
      parse(raw, whole);
      auto length = whole.headers.find("content-length");
      // With a Content-Length of 5 and 3 body bytes so far, reading goes on; at 5 it stops without
      // waiting for the close. If the deadline comes first, the partial reply is dropped and the
      // status stays 0.
      if (whole.status != 0 && length != whole.headers.end() &&
          whole.body.size() >= static_cast<std::size_t>(std::atoll(length->second.c_str()))) {
        reply = std::move(whole);
        break;
      }
    }
  }
  ::close(fd);
  reply.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return reply;
}

}  // namespace vt::test
