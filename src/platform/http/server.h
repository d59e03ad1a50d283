#pragma once
// The plain-HTTP server: I/O on a few threads, handlers run to completion on a worker pool with
// the request bound to the worker thread (see current_request.h).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/steady_clock.h"
#include "platform/http/current_request.h"  // currentRequest() for code that knows only the server
#include "platform/http/handler.h"
#include "platform/http/held_requests.h"
#include "platform/http/router.h"

namespace vt::http {

enum class QuickAnswer { No, Answered, Ahead };

struct ServerOptions {
  int ioThreads = 2;
  int workerThreads = 32;
  // Requests waiting for a worker of their lane; more are answered 503 with Retry-After (0: no
  // bound). A request whose client has left by the time a worker takes it is dropped unserved.
  std::size_t queueLimit = 1024;
  // A request that waited longer than this for a worker is answered 503 with Retry-After at once,
  // without running (0: no bound): an answer a proxy still passes on beats a page built after the
  // client gave up. A request sent ahead (QuickAnswer::Ahead) keeps its place. The wait is
  // measured by queueClock (unset: the steady clock).
  std::chrono::milliseconds maxQueueWait{10'000};
  SteadyClock queueClock;
  // Writes the body of the 503 for a request read whole and refused before its handler ran (a
  // full queue, a wait past maxQueueWait, a stop), in the request's own form; the server sets the
  // status, Retry-After and, at a stop, Connection: close. Called on an I/O, worker or stopping
  // thread: it must be cheap and wait on nothing. Unset: a line of plain text.
  std::function<void(const Request&, Response&)> busyReply;
  // Requests this picks (static files) run on a lane of their own threads, so that they never
  // wait behind slow pages; unset: every request takes the same lane. With no threads of its
  // own the lane is the I/O threads, which saves the hand-off to a worker and back: only for
  // handlers that never wait on anything but the local disk.
  std::function<bool(std::string_view method, std::string_view rawPath)> quickLane;
  int quickLaneThreads = 2;
  // Asked on the I/O thread for a request read whole, before it goes to a lane, which must wait on
  // nothing: Answered when it answered res at once from memory (a reply kept whole); Ahead when
  // the request is to run before those waiting in its lane (it renews what others are served).
  std::function<QuickAnswer(const Request&, Response&)> quickAnswer;
  // Asked on the I/O thread for a request bound for a worker, after quickAnswer, which must wait on
  // nothing: a request that is first to wait for something gets a Hold, which is handed the
  // request's handle (held_requests.h) and releases it when the wait is over; the request holds no
  // worker meanwhile. The holder bounds the wait; requests still held at stop() are answered 503.
  // An empty Hold, or none set: the request goes to its lane at once.
  std::function<Hold(const Request&)> holdBeforeRun;
  // From the start of a request to the end of its header; slow clients must not hold a slot.
  std::chrono::milliseconds headerTimeout{15'000};
  std::chrono::milliseconds bodyTimeout{60'000};
  // Between requests on a kept-alive connection.
  std::chrono::milliseconds idleTimeout{120'000};
  // For each chunk of a response.
  std::chrono::milliseconds writeTimeout{60'000};
  uint64_t bodyLimit = uint64_t{32} << 20;  // larger bodies get 413
  // The rule of one request's body, decided from its method and escaped path before any of the
  // body is read (its limit at most bodyLimit); unset: bodyLimit for every request.
  std::function<BodyRule(std::string_view method, std::string_view rawPath)> bodyRuleFor;
  // Bodies above this size, or of unknown length (chunked), are large: their route may have the
  // handlers consulted on the header first (BodyRule::askFirst), and all of them together hold at
  // most largeBodyBudget bytes in memory; one more is answered 503 with Retry-After and closed.
  uint64_t largeBodyAbove = kDefaultBodyLimit;
  uint64_t largeBodyBudget = uint64_t{256} << 20;
  // Open connections from one client (clientKeyOf: an IPv6 client is its /64); more are answered
  // 503 with Retry-After and closed (0: no cap). Loopback peers count only when limitLoopback is set.
  int connectionsPerAddress = 64;
  bool limitLoopback = false;
  // Whether a peer is a reverse proxy the site trusts, asked once per connection; every request
  // on it carries the answer (Request::viaTrustedProxy). A trusted proxy carries many clients on
  // its connections: a request that comes through one counts, while it is served, against the
  // client the proxy names (clientBehind, Request::clientAddress) rather than against the proxy.
  // clientBehind is given the request's X-Forwarded-For and X-Real-IP fields alone.
  std::function<bool(std::string_view peerIP)> trustedProxy;
  std::function<std::string(std::string_view peerIP, const Headers& headers)> clientBehind;
};

class Server {
 public:
  explicit Server(Handler handler, ServerOptions options = {});
  ~Server();  // stop()
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds "host:port" (port 0 picks a free one); the error reads like
  // "listen tcp 0.0.0.0:8002: bind: address already in use".
  [[nodiscard]] Status listen(std::string_view address);
  uint16_t port() const;  // the bound port, after listen()
  // Serves on background threads and returns at once.
  void start();
  // listen() (unless listen() already succeeded) and serve until stop(); only a failure to
  // listen returns an error.
  [[nodiscard]] Status serve(std::string_view address);
  // Stops accepting, answers the requests waiting for a worker or held 503 with Connection: close, drops
  // the other open connections and waits for running handlers. Idempotent.
  void stop();
  // Requests waiting for a worker, in every lane (for tests and diagnostics).
  std::size_t requestsWaiting() const;
  // Requests held before their lane (ServerOptions::holdBeforeRun), for tests and diagnostics.
  std::size_t requestsHeld() const;
  // Bytes the large bodies being read or served hold of largeBodyBudget (for tests and diagnostics).
  uint64_t largeBodyBytesHeld() const;
  // Applies to requests whose header is read from now on.
  void setBodyLimit(uint64_t bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt::http
