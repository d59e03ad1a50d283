/*
 * Loopback sockets that act out a hung server, a port nobody accepts on and a proxy that can be
 * cut. The hanging server and the proxy each run one thread that polls its listener and open
 * connections in rounds, checking an atomic stop flag between them. Stopping sets the flag and
 * joins the thread before the listener is closed, so the listener never disappears under a running
 * poll. The proxy's connections belong to its thread alone, while the hanging server shares its
 * list with release() under a mutex.
 */
#include "support/tcp_faults.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <stdexcept>

#include "support/eventually.h"

namespace vt::test {

namespace {

// Bounds how long an idle thread takes to notice its stop flag, and so how long a join waits.
constexpr int kPollMillis = 50;

// A loopback listener on the port (0: any free one); its port is written back.
int listenOn(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  // Lets a restored proxy bind its old port while closed connections from before the cut linger in
  // TIME_WAIT.
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen on 127.0.0.1:" + std::to_string(port));
  }
  // With port 0 the kernel chose the port at bind, so it is read back from the socket; the proxy
  // passes the same number again when it restarts.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Returns a connected descriptor that the caller closes, or -1. Only "localhost" is translated;
// any other host must be a dotted IPv4 address, as no name lookup is done.
int connectTo(const std::string& host, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &addr.sin_addr);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

UnacceptedPort::UnacceptedPort() {
  listener_ = listenOn(port_);
  ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);  // connected() looks, never waits
}

UnacceptedPort::~UnacceptedPort() { ::close(listener_); }

std::string UnacceptedPort::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

bool UnacceptedPort::connected() {
  // Each call takes one connection from the queue: after two clients connect, three calls give
  // true, true, false.
  const int fd = ::accept(listener_, nullptr, nullptr);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

HangingServer::HangingServer() {
  listener_ = listenOn(port_);
  thread_ = std::thread([this] { run(); });
}

HangingServer::~HangingServer() {
  stop_ = true;
  thread_.join();
  release();
  ::close(listener_);
}

std::string HangingServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HangingServer::release() {
  // Set before the lock is taken: run() checks the flag under the same lock, so a connection
  // accepted meanwhile is either in the list closed here or closed by run().
  released_ = true;
  std::lock_guard lock(mu_);
  for (int fd : held_) ::close(fd);
  held_.clear();
}

bool HangingServer::waitForAccepted(int n) const {
  return eventually([&] { return accepted_.load() >= n; });
}

void HangingServer::run() {
  char sink[4096];
  while (!stop_) {
    std::vector<pollfd> fds{{listener_, POLLIN, 0}};
    {
      std::lock_guard lock(mu_);
      for (int fd : held_) fds.push_back({fd, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), kPollMillis) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd >= 0) {
        ++accepted_;
        std::lock_guard lock(mu_);
        if (released_)
          ::close(fd);
        else
          held_.push_back(fd);
      }
    }
    std::lock_guard lock(mu_);
    for (std::size_t i = 1; i < fds.size(); ++i) {
      // Read and drop what arrives; a peer that went away is forgotten.
      if ((fds[i].revents & (POLLIN | POLLHUP)) && ::read(fds[i].fd, sink, sizeof sink) <= 0) {
        std::erase(held_, fds[i].fd);
        ::close(fds[i].fd);
      }
    }
  }
}

CuttableProxy::CuttableProxy(std::string host, int port) : host_(std::move(host)), targetPort_(port) { start(); }

CuttableProxy::~CuttableProxy() { stop(); }

void CuttableProxy::start() {
  listener_ = listenOn(port_);
  stop_ = false;
  thread_ = std::thread([this] { run(); });
}

void CuttableProxy::stop() {
  // Makes a second stop harmless, as when the proxy is destroyed after cut().
  if (!thread_.joinable()) return;
  stop_ = true;
  thread_.join();
  ::close(listener_);
  listener_ = -1;
}

void CuttableProxy::cut() { stop(); }
void CuttableProxy::restore() {
  // Call only after cut(), since start() binds the same port and needs the old thread joined. A
  // hold from before the cut does not outlast it.
  held_ = false;
  start();
}

bool CuttableProxy::waitForAccepted(int n) const {
  return eventually([&] { return accepted_.load() >= n; });
}

void CuttableProxy::run() {
  std::map<int, int> peer;  // each end of a forwarded pair to the other
  char buffer[16384];
  auto drop = [&](int fd) {
    int other = peer[fd];
    peer.erase(fd);
    peer.erase(other);
    ::close(fd);
    ::close(other);
  };
  while (!stop_) {
    std::vector<pollfd> fds{{listener_, POLLIN, 0}};
    // Held: what arrives stays unread in the sockets.
    if (!held_) {
      for (const auto& [fd, other] : peer) fds.push_back({fd, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), kPollMillis) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int client = ::accept(listener_, nullptr, nullptr);
      // Counted before the target is tried, so a client counts even when the target refuses and it
      // is closed at once.
      if (client >= 0) ++accepted_;
      int server = client >= 0 ? connectTo(host_, targetPort_) : -1;
      if (server >= 0) {
        peer[client] = server;
        peer[server] = client;
      } else if (client >= 0) {
        ::close(client);
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      // An earlier pass of this loop may have dropped the pair, which closes both ends although
      // the other end is still listed in fds.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || !peer.contains(fds[i].fd)) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      // End of data, an error or a short send ends the whole pair. MSG_NOSIGNAL keeps a vanished
      // receiver from killing the test process with SIGPIPE.
      if (n <= 0 || ::send(peer[fds[i].fd], buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) drop(fds[i].fd);
    }
  }
  // Each drop erases both entries of a pair, so the loop starts again from begin() instead of
  // advancing an erased iterator.
  for (auto it = peer.begin(); it != peer.end(); it = peer.begin()) drop(it->first);
}

}  // namespace vt::test
