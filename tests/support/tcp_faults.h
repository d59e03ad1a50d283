#pragma once
// Outside services that fail on demand, on loopback: a server that accepts and never answers (a
// hanging object store), a port that never accepts, and a proxy that can be cut and restored (a
// database outage).
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/eventually.h"

namespace vt::test {

// Accepts connections and reads what they send but never answers, until released; from then on
// every connection is closed at once.
class HangingServer {
 public:
  HangingServer();
  ~HangingServer();
  HangingServer(const HangingServer&) = delete;
  HangingServer& operator=(const HangingServer&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>"
  int accepted() const { return accepted_.load(); }
  // Closes the held connections; later ones are closed as soon as they arrive.
  void release();
  // Waits until at least n connections have been accepted (up to kWaitLimit).
  bool waitForAccepted(int n) const;

 private:
  void run();

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> released_{false};
  std::atomic<int> accepted_{0};
  std::mutex mu_;
  std::vector<int> held_;
  std::thread thread_;
};

// Listens and never accepts: a client's connection waits in the kernel's queue, which a loopback
// connect reaches before it returns, so whether a client connected is known as soon as its call
// returns, however slowly any thread runs.
class UnacceptedPort {
 public:
  UnacceptedPort();
  ~UnacceptedPort();
  UnacceptedPort(const UnacceptedPort&) = delete;
  UnacceptedPort& operator=(const UnacceptedPort&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>"
  // Whether a connection waits in the queue (it is taken out and closed).
  bool connected();

 private:
  int listener_ = -1;
  int port_ = 0;
};

// Forwards loopback connections to host:port. hold() stops forwarding: connections are still
// accepted (and counted) but nothing passes either way, as with a server that hangs, until
// resume(). cut() drops every connection and refuses new ones; restore() listens again on the
// same port and forwards.
class CuttableProxy {
 public:
  CuttableProxy(std::string host, int port);
  ~CuttableProxy();
  CuttableProxy(const CuttableProxy&) = delete;
  CuttableProxy& operator=(const CuttableProxy&) = delete;

  int port() const { return port_; }
  void hold() { held_ = true; }
  void resume() { held_ = false; }
  void cut();
  void restore();
  int accepted() const { return accepted_.load(); }
  // Waits until at least n connections have been accepted in all (up to kWaitLimit).
  bool waitForAccepted(int n) const;

 private:
  void start();
  void stop();
  void run();

  std::string host_;
  int targetPort_;
  int port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> held_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// Runs call on a thread of its own while the proxy holds (the caller holds it before, or call
// does), waits for it at most `limit`, then has the proxy forward again, so that a call it held
// ends either way. The call's outcome, or none when it had not returned within the limit.
template <class Call>
auto returnedWhileHeld(CuttableProxy& proxy, Call call, std::chrono::milliseconds limit = kWaitLimit)
    -> std::optional<std::invoke_result_t<Call>> {
  auto running = std::async(std::launch::async, std::move(call));
  const bool returned = running.wait_for(limit) == std::future_status::ready;
  proxy.resume();
  auto outcome = running.get();
  if (!returned) return std::nullopt;
  return outcome;
}

}  // namespace vt::test
