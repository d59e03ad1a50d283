#include "platform/http/server.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/log.h"
#include "platform/http/address_range.h"
#include "platform/http/content_type.h"
#include "platform/http/current_request.h"
#include "platform/http/escape.h"
#include "platform/http/media_type.h"
#include "platform/http/response_head.h"
#include "platform/http/worker_pool.h"

namespace vt::http {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// The whole request header. Beast cannot hold a field of 64 KiB or more (it throws), so the total
// stays well below that.
constexpr std::size_t kHeaderLimit = 32 * 1024;
// The request target; longer ones get 414 and are never copied into a reply.
constexpr std::size_t kTargetLimit = 8 * 1024;
// What a client refused for a full budget of large bodies is told to wait.
constexpr int kBusyBodyRetrySeconds = 5;
// What a client is told to wait when its request found no worker (a full queue, too long a wait,
// a stop) or it holds its share of connections.
constexpr int kBusyRetrySeconds = 1;
constexpr std::size_t kFileChunk = 64 * 1024;
constexpr int kFileChunksInARow = 16;
constexpr auto kLingerTime = std::chrono::seconds(1);

// What every connection shares with the server.
struct ServerState {
  Handler handler;
  ServerOptions options;
  std::atomic<uint64_t> bodyLimit;
  WorkerPool pool;
  std::optional<WorkerPool> quickPool;  // when options.quickLane picks some requests
  const std::shared_ptr<HeldRequests> held = std::make_shared<HeldRequests>();
  std::mutex connectionsMu;
  std::unordered_map<std::string, int> connectionsByAddress;
  std::atomic<uint64_t> largeBodyBytes = 0;  // reserved by the large bodies being read or served

  ServerState(Handler h, ServerOptions o)
      : handler(std::move(h)),
        options(std::move(o)),
        bodyLimit(options.bodyLimit),
        pool(options.workerThreads, queueLimits()) {
    if (options.quickLane && options.quickLaneThreads > 0) {
      quickPool.emplace(options.quickLaneThreads, queueLimits());
    }
  }

  WorkerPool::Limits queueLimits() const {
    return {.maxQueued = options.queueLimit, .maxWait = options.maxQueueWait, .clock = options.queueClock};
  }

  // The pool that runs the request; null: the I/O thread that read it runs it at once.
  WorkerPool* laneFor(std::string_view method, std::string_view target) {
    if (!options.quickLane || !options.quickLane(method, target.substr(0, target.find('?')))) return &pool;
    return quickPool ? &*quickPool : nullptr;
  }

  void stopWorkers() {
    held->refuseAll();
    pool.stop();
    if (quickPool) quickPool->stop();
  }

  std::size_t requestsWaiting() const { return pool.waiting() + (quickPool ? quickPool->waiting() : 0); }

  BodyRule bodyRuleFor(std::string_view method, std::string_view target) const {
    const uint64_t cap = bodyLimit.load();
    if (!options.bodyRuleFor) return {.limit = cap};
    BodyRule rule = options.bodyRuleFor(method, target.substr(0, target.find('?')));
    rule.limit = std::min(cap, rule.limit);
    return rule;
  }

  // False when the address already holds its share of connections.
  bool takeConnection(const std::string& address) {
    std::lock_guard lock(connectionsMu);
    int& open = connectionsByAddress[address];
    if (open >= options.connectionsPerAddress) return false;
    ++open;
    return true;
  }
  void releaseConnection(const std::string& address) {
    std::lock_guard lock(connectionsMu);
    auto it = connectionsByAddress.find(address);
    if (it != connectionsByAddress.end() && --it->second <= 0) connectionsByAddress.erase(it);
  }

  // False when `bytes` more would go over the budget of large bodies.
  bool reserveLargeBody(uint64_t bytes) {
    uint64_t held = largeBodyBytes.load();
    do {
      if (held + bytes > options.largeBodyBudget) return false;
    } while (!largeBodyBytes.compare_exchange_weak(held, held + bytes));
    return true;
  }
  void releaseLargeBody(uint64_t bytes) { largeBodyBytes -= bytes; }

  // What quickAnswer makes of req (res: the answer, when Answered).
  QuickAnswer answerAtOnce(const Request& req, Response& res) {
    if (!options.quickAnswer) return QuickAnswer::No;
    try {
      const QuickAnswer answer = options.quickAnswer(req, res);
      if (answer == QuickAnswer::Answered) res.settleServed();
      return answer;
    } catch (const std::exception& e) {
      logf("http: panic answering %s at once: %s", req.remoteAddr.c_str(), e.what());
    }
    res = Response{};
    return QuickAnswer::No;
  }

  // What holdBeforeRun makes of req: empty when it is to run at once.
  Hold holdFor(const Request& req) {
    if (!options.holdBeforeRun) return {};
    try {
      return options.holdBeforeRun(req);
    } catch (const std::exception& e) {
      logf("http: panic deciding whether %s waits: %s", req.remoteAddr.c_str(), e.what());
    }
    return {};
  }

  // The 503 of a request refused before its handler ran; closing: the connection ends after it.
  Response busyReply(const Request& req, bool closing) {
    Response res;
    if (options.busyReply) {
      try {
        options.busyReply(req, res);
      } catch (const std::exception& e) {
        logf("http: panic writing the busy reply to %s: %s", req.remoteAddr.c_str(), e.what());
        res = Response{};
      }
    }
    if (!res.written) res.error(503, "503 Service Unavailable");
    res.status = 503;
    res.headers.set("Retry-After", std::to_string(kBusyRetrySeconds));
    if (closing) res.headers.set("Connection", "close");
    return res;
  }

  Response run(Request& req) {
    Response res;
    try {
      CurrentRequestScope scope(req);
      handler(req, res);
    } catch (const std::exception& e) {
      logf("http: panic serving %s: %s", req.remoteAddr.c_str(), e.what());
      res = Response{};
      res.error(500, "Internal Server Error");
    } catch (...) {
      logf("http: panic serving %s: unknown exception", req.remoteAddr.c_str());
      res = Response{};
      res.error(500, "Internal Server Error");
    }
    res.settleServed();
    return res;
  }
};

std::string formatEndpoint(const tcp::endpoint& ep) {
  const net::ip::address addr = ep.address();
  std::string host = addr.is_v6() ? "[" + addr.to_string() + "]" : addr.to_string();
  return host + ":" + std::to_string(ep.port());
}

bool isQuietReadError(const beast::error_code& ec) {
  return ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message || ec == net::error::eof ||
         ec == beast::error::timeout || ec == net::error::operation_aborted || ec == net::error::connection_reset ||
         ec == net::error::broken_pipe;
}

// Fills the request from the message's header, without its body; nullopt when its target is not
// usable.
std::optional<Request> requestHead(const bhttp::request<bhttp::string_body>& msg, const std::string& remote) {
  Request r;
  r.method = std::string(msg.method_string());
  r.target = std::string(msg.target());
  r.host = std::string(msg[bhttp::field::host]);
  if (r.target.starts_with('/')) {
    std::size_t q = r.target.find('?');
    r.rawPath = r.target.substr(0, q);
    if (q != std::string::npos) r.rawQuery = r.target.substr(q + 1);
  } else {
    // Absolute form, as sent to proxies.
    auto uri = boost::urls::parse_absolute_uri(r.target);
    if (!uri) return std::nullopt;
    r.rawPath = std::string(uri->encoded_path());
    if (r.rawPath.empty()) r.rawPath = "/";
    if (!r.rawPath.starts_with('/')) return std::nullopt;
    r.rawQuery = std::string(uri->encoded_query());
    if (uri->has_authority()) r.host = std::string(uri->encoded_host_and_port());
  }
  std::optional<std::string> path = pathUnescape(r.rawPath);
  if (!path) return std::nullopt;
  r.path = std::move(*path);
  for (const auto& field : msg) r.headers.add(field.name_string(), std::string(field.value()));
  r.remoteAddr = remote;
  return r;
}

std::optional<Request> toRequest(bhttp::request<bhttp::string_body>&& msg, const std::string& remote) {
  std::optional<Request> r = requestHead(msg, remote);
  if (r) r->body = std::move(msg.body());
  return r;
}

// The only transfer coding the server decodes is chunked; anything else would leave the body
// unread and have it parsed as the next request.
bool unsupportedTransferEncoding(const bhttp::request_parser<bhttp::string_body>& parser) {
  const auto& header = parser.get();
  auto [first, last] = header.equal_range(bhttp::field::transfer_encoding);
  if (first == last) return false;
  return std::next(first) != last || !equalFoldAscii(trimAscii(first->value()), "chunked") || !parser.chunked();
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, ServerState& server) : stream_(std::move(socket)), server_(server) {
    beast::error_code ec;
    tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
    if (ec) return;
    remote_ = formatEndpoint(peer);
    const net::ip::address ip = peer.address();
    peerIP_ = ip.to_string();
    client_ = peerIP_;
    const ServerOptions& options = server_.options;
    viaProxy_ = options.trustedProxy && options.trustedProxy(peerIP_);
    // A trusted proxy's requests are counted one by one, against the clients they name.
    if (options.connectionsPerAddress <= 0 || viaProxy_) return;
    if (!options.limitLoopback && ip.is_loopback()) return;
    address_ = clientKeyOf(peerIP_);
    counted_ = server_.takeConnection(address_);
  }
  ~Session() {
    closeFile();
    releaseBody();
    releaseClient();
  }

  void start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->address_.empty() && !self->counted_) return self->replyAndClose(503, kBusyRetrySeconds);
      self->readHeader();
    });
  }

 private:
  void awaitNextRequest() {
    if (buffer_.size() > 0) {  // pipelined
      readHeader();
      return;
    }
    stream_.expires_after(server_.options.idleTimeout);
    stream_.async_read_some(buffer_.prepare(16 * 1024),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->close();
                              self->buffer_.commit(n);
                              self->readHeader();
                            });
  }

  void readHeader() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(server_.bodyLimit.load());
    stream_.expires_after(server_.options.headerTimeout);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    if (ec) return failRead(ec);
    const auto& header = parser_->get();
    if (header.target().size() > kTargetLimit) return replyAndClose(414);
    if (unsupportedTransferEncoding(*parser_)) return replyAndClose(501);
    if (viaProxy_ && !takeClientBehindProxy()) return replyAndClose(503, kBusyRetrySeconds);
    // Decided before any of the body is read, so that a route's own cap holds for unknown clients.
    const BodyRule rule = server_.bodyRuleFor(header.method_string(), header.target());
    const auto length = parser_->content_length();
    if (length && *length > rule.limit) return replyAndClose(413);
    parser_->body_limit(rule.limit);
    largeBody_ = 0;
    if (parser_->is_done()) return dispatch();
    if (!length || *length > server_.options.largeBodyAbove) largeBody_ = length.value_or(rule.limit);
    if (largeBody_ > 0 && rule.askFirst) return askFirst();
    continueWithBody();
  }

  // The handlers see the header alone: a request they would refuse (a visitor on a member route)
  // is answered without a byte of its body read; one they admit goes on to its body.
  void askFirst() {
    stream_.expires_never();
    std::optional<Request> req = requestHead(parser_->get(), remote_);
    if (!req) return replyAndClose(400);
    markSender(*req);
    req->bodyPending = true;
    WorkerPool* lane = server_.laneFor(req->method, req->target);
    auto task = [self = shared_from_this(), req = std::move(*req)](WorkerPool::Turn turn) mutable {
      const bool run = turn == WorkerPool::Turn::Run;
      Response res = run ? self->server_.run(req) : self->server_.busyReply(req, true);
      if (run && req.bodyAdmitted) {
        return net::post(self->stream_.get_executor(), [self] { self->continueWithBody(); });
      }
      self->lingerAfterWrite_ = true;
      const Sent sent = self->sendReply(std::move(res), false, false, 11);
      net::post(self->stream_.get_executor(), [self, sent] { self->continueReply(sent); });
    };
    if (!lane) return task(WorkerPool::Turn::Run);
    lane->submit(std::move(task));
  }

  void continueWithBody() {
    if (largeBody_ > 0) {
      if (!server_.reserveLargeBody(largeBody_)) return replyAndClose(503, kBusyBodyRetrySeconds);
      reserved_ = largeBody_;
    }
    if (equalFoldAscii(parser_->get()[bhttp::field::expect], "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                       [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         if (ec) return self->close();
                         self->readBody();
                       });
      return;
    }
    readBody();
  }

  void readBody() {
    stream_.expires_after(server_.options.bodyTimeout);
    bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->failRead(ec);
      self->dispatch();
    });
  }

  void failRead(const beast::error_code& ec) {
    if (isQuietReadError(ec)) return close();
    // Without a target the request line itself did not end within the limit.
    if (ec == bhttp::error::header_limit) return replyAndClose(parser_->get().target().empty() ? 414 : 431);
    if (ec == bhttp::error::body_limit) return replyAndClose(413);
    replyAndClose(400);
  }

  void dispatch() {
    stream_.expires_never();
    bhttp::request<bhttp::string_body> msg = parser_->release();
    const bool head = msg.method() == bhttp::verb::head;
    const bool keepAlive = msg.keep_alive();
    const unsigned version = msg.version();
    if (version >= 11 && msg.find(bhttp::field::host) == msg.end()) return replyAndClose(400);
    std::optional<Request> req = toRequest(std::move(msg), remote_);
    if (!req) return replyAndClose(400);
    markSender(*req);
    Response answered;
    const QuickAnswer quick = server_.answerAtOnce(*req, answered);
    if (quick == QuickAnswer::Answered) return writeResponse(std::move(answered), head, keepAlive, version);
    WorkerPool* lane = server_.laneFor(req->method, req->target);
    if (!lane) return writeResponse(server_.run(*req), head, keepAlive, version);
    Hold hold = server_.holdFor(*req);
    auto task = [self = shared_from_this(), req = std::move(*req), head, keepAlive,
                 version](WorkerPool::Turn turn) mutable {
      const bool run = turn == WorkerPool::Turn::Run;
      // Nobody would read the answer: the worker goes on to a request whose client still waits.
      if (run && self->clientGone()) return net::post(self->stream_.get_executor(), [self] { self->close(); });
      // A refusal keeps the connection, since the request was read whole, unless the server stops.
      Response res = run ? self->server_.run(req) : self->server_.busyReply(req, turn == WorkerPool::Turn::Stopping);
      // Sent from here, so that the I/O threads only read requests.
      const Sent sent = self->sendReply(std::move(res), head, keepAlive, version);
      // A reply the socket took whole leaves nothing pending, so this thread may start the wait
      // for the next request itself: handing that to the I/O thread would wake it for nothing.
      if (sent == Sent::Whole && self->fd_ < 0) return self->finish();
      net::post(self->stream_.get_executor(), [self, sent] { self->continueReply(sent); });
    };
    if (hold) return hold(HeldRequests::keep(server_.held, std::move(task), *lane, quick == QuickAnswer::Ahead));
    if (quick == QuickAnswer::Ahead) return lane->submitAhead(std::move(task));
    lane->submit(std::move(task));
  }

  // Called on a worker while no operation of the connection is pending: the client closed or
  // reset the connection while its request waited (pipelined bytes read as still there).
  bool clientGone() {
    char byte;
    const ssize_t n = ::recv(stream_.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }

  // A short error reply to a request that could not be read, then the end of the connection.
  void replyAndClose(int status, int retryAfterSeconds = 0) {
    Response res;
    res.error(status, std::to_string(status) + " " + std::string(statusText(status)));
    if (retryAfterSeconds > 0) res.headers.set("Retry-After", std::to_string(retryAfterSeconds));
    lingerAfterWrite_ = true;
    writeResponse(std::move(res), false, false, 11);
  }

  // Sends the reply from the I/O thread.
  void writeResponse(Response res, bool head, bool keepAlive, unsigned version) {
    continueReply(sendReply(std::move(res), head, keepAlive, version));
  }

  enum class Sent { Whole, Partly, Failed };

  // Prepares the reply and sends what the socket takes at once. Safe on a worker: no operation of
  // the connection is pending while a request is being answered, so nothing else touches the
  // stream until the worker starts its next operation (or posts continueReply() to its strand).
  Sent sendReply(Response res, bool head, bool keepAlive, unsigned version) {
    // The handler is done with the body: its share of the budget is free before the reply
    // leaves, so a client that has read the reply finds it free on any I/O thread.
    releaseBody();
    res_ = std::move(res);
    head_ = head;
    keepAlive_ = keepAlive && !equalFoldAscii(res_.headers.get("Connection"), "close");
    int status = res_.status;
    if (status < 100 || status > 999) status = 500;
    bodyAllowed_ = !(status < 200 || status == 204 || status == 304);
    if (!res_.bodyFile.empty() && bodyAllowed_ && !head_ && !openFile()) {
      logf("http: cannot open %s for %s", res_.bodyFile.c_str(), remote_.c_str());
      Response failed;
      failed.error(500, "Internal Server Error");
      res_ = std::move(failed);
      status = 500;
    }
    const uint64_t length = res_.bodyFile.empty() ? res_.bodyInMemory().size() : res_.bodyFileLength;
    wireHead_.clear();
    const ReplyFraming framing{status, length, head_, bodyAllowed_, keepAlive_, version};
    if (!appendResponseHead(wireHead_, res_, framing)) {
      logf("http: cannot write the reply to %s: a header field is too large", remote_.c_str());
      return Sent::Failed;
    }
    headSent_ = 0;
    bodySent_ = 0;
    return sendHeadAndBody();
  }

  std::string_view bodyInMemory() const {
    return head_ || !bodyAllowed_ || fd_ >= 0 ? std::string_view{} : res_.bodyInMemory();
  }

  // The head and an in-memory body leave in one send, so that a small reply is one packet (a file
  // follows the head by sendfile, the head held back until it does).
  Sent sendHeadAndBody() {
    const std::string_view body = bodyInMemory();
    const bool fileFollows = fd_ >= 0 && fileRemaining_ > 0;
    while (headSent_ < wireHead_.size() || bodySent_ < body.size()) {
      iovec parts[2];
      std::size_t count = 0;
      if (headSent_ < wireHead_.size()) parts[count++] = {wireHead_.data() + headSent_, wireHead_.size() - headSent_};
      if (bodySent_ < body.size())
        parts[count++] = {const_cast<char*>(body.data()) + bodySent_, body.size() - bodySent_};
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = count;
      const ssize_t n = ::sendmsg(stream_.socket().native_handle(), &message,
                                  MSG_DONTWAIT | MSG_NOSIGNAL | (fileFollows ? MSG_MORE : 0));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Sent::Partly;
      if (n < 0) return Sent::Failed;
      const auto taken = static_cast<std::size_t>(n);
      const std::size_t fromHead = std::min(taken, wireHead_.size() - headSent_);
      headSent_ += fromHead;
      bodySent_ += taken - fromHead;
    }
    return Sent::Whole;
  }

  // On the connection's strand: what the socket did not take goes out asynchronously, then the
  // file, then the next request.
  void continueReply(Sent sent) {
    if (sent == Sent::Failed) return close();
    if (sent == Sent::Whole) return afterHeadAndBody();
    const std::string_view body = bodyInMemory();
    const std::array<net::const_buffer, 2> rest{net::buffer(wireHead_.data() + headSent_, wireHead_.size() - headSent_),
                                                net::buffer(body.data() + bodySent_, body.size() - bodySent_)};
    stream_.expires_after(server_.options.writeTimeout);
    net::async_write(stream_, rest, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->afterHeadAndBody();
    });
  }

  void afterHeadAndBody() {
    if (fd_ >= 0) return writeFileChunk();
    finish();
  }

  bool openFile() {
    closeFile();
    const auto& opened = res_.bodyFileOpened;
    if (opened && opened->fd() >= 0 && opened->path() == res_.bodyFile) {
      fd_ = opened->fd();  // res_ keeps it open until the reply is done
    } else {
      fd_ = ::open(res_.bodyFile.c_str(), O_RDONLY | O_CLOEXEC);
      ownsFd_ = true;
    }
    fileOffset_ = res_.bodyFileOffset;
    fileRemaining_ = res_.bodyFileLength;
    return fd_ >= 0;
  }

  void closeFile() {
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    fd_ = -1;
    ownsFd_ = false;
  }

  // The kernel copies the file to the socket (sendfile) as far as the socket takes it, then the
  // connection waits until it can take more; after a few chunks in a row the thread serves other
  // connections first.
  void writeFileChunk() {
    if (!stream_.socket().native_non_blocking()) {
      beast::error_code ignored;
      stream_.socket().native_non_blocking(true, ignored);
    }
    for (int chunks = 0; fileRemaining_ > 0; ++chunks) {
      if (chunks == kFileChunksInARow) {
        net::post(stream_.get_executor(), [self = shared_from_this()] { self->writeFileChunk(); });
        return;
      }
      off_t offset = static_cast<off_t>(fileOffset_);
      const ssize_t n = ::sendfile(stream_.socket().native_handle(), fd_, &offset,
                                   static_cast<std::size_t>(std::min<uint64_t>(kFileChunk, fileRemaining_)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The stream's own time-out covers its operations only: a wait on the socket has its own.
        writeTimer_.expires_after(server_.options.writeTimeout);
        writeTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
          if (!ec) self->close();
        });
        stream_.socket().async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code ec) {
          self->writeTimer_.cancel();
          if (ec) return self->close();
          self->writeFileChunk();
        });
        return;
      }
      if (n < 0) return close();
      if (n == 0) {
        // The file shrank after its length was announced; the client must see a cut body.
        logf("http: %s ended early while sending it to %s", res_.bodyFile.c_str(), remote_.c_str());
        return close();
      }
      fileOffset_ += static_cast<uint64_t>(n);
      fileRemaining_ -= static_cast<uint64_t>(n);
    }
    closeFile();
    finish();
  }

  void releaseBody() {
    if (reserved_ > 0) server_.releaseLargeBody(reserved_);
    reserved_ = 0;
  }

  // The request in hand comes from the client the trusted proxy names, and counts against it;
  // false when that client already holds its share.
  bool takeClientBehindProxy() {
    const ServerOptions& options = server_.options;
    if (options.clientBehind) {
      // Only the forwarding fields name the client; copying the rest would double a proxied
      // request's cost.
      Headers headers;
      for (const auto& field : parser_->get()) {
        const std::string_view name = field.name_string();
        if (equalFoldAscii(name, "X-Forwarded-For") || equalFoldAscii(name, "X-Real-IP")) {
          headers.add(name, std::string(field.value()));
        }
      }
      client_ = options.clientBehind(peerIP_, headers);
    }
    if (options.connectionsPerAddress <= 0) return true;
    address_ = clientKeyOf(client_);
    counted_ = server_.takeConnection(address_);
    return counted_;
  }

  // Who sent the request, as this connection decided it, and when it had arrived.
  void markSender(Request& req) const {
    req.viaTrustedProxy = viaProxy_;
    req.clientAddress = client_;
    req.receivedAt = std::chrono::steady_clock::now();
  }

  void releaseClient() {
    if (counted_) server_.releaseConnection(address_);
    counted_ = false;
  }

  void finish() {
    res_ = Response{};
    releaseBody();
    if (viaProxy_) releaseClient();
    if (lingerAfterWrite_) return lingeringClose();
    if (!keepAlive_) return close();
    awaitNextRequest();
  }

  // Reads and discards what the client still sends for a moment, so that closing with unread
  // data does not reset the connection before the client has read our reply.
  void lingeringClose() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(kLingerTime);
    drain();
  }

  void drain() {
    buffer_.consume(buffer_.size());
    stream_.async_read_some(buffer_.prepare(16 * 1024), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->drain();
    });
  }

  void close() {
    closeFile();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  ServerState& server_;
  std::string remote_;

  Response res_;
  std::string peerIP_;
  bool viaProxy_ = false;  // the peer is a trusted proxy: its requests come from the clients they name
  std::string client_;     // the client of the connection (through a trusted proxy, of its current request)
  std::string address_;    // the key of the client the connection (or its current request) counts against
  bool counted_ = false;
  uint64_t largeBody_ = 0;  // the current request's large body, as declared or at most its cap
  uint64_t reserved_ = 0;   // what it holds of the budget of large bodies
  bool head_ = false;
  bool keepAlive_ = false;
  bool bodyAllowed_ = true;
  bool lingerAfterWrite_ = false;
  std::string wireHead_;  // kept between replies, so that its buffer is reused
  std::size_t headSent_ = 0;
  std::size_t bodySent_ = 0;
  net::steady_timer writeTimer_{stream_.get_executor()};
  int fd_ = -1;
  bool ownsFd_ = false;  // fd_ was opened here rather than handed on with the reply
  uint64_t fileOffset_ = 0;
  uint64_t fileRemaining_ = 0;
};

// Listen errors read "bind: address already in use": the system text starting in lower case.
std::string errnoText(const beast::error_code& ec) {
  std::string text = ec.message();
  if (!text.empty()) text[0] = lowerAsciiChar(text[0]);
  return text;
}

}  // namespace

struct Server::Impl {
  // Destroyed in reverse order: the pool (and the connections its queue holds) before the
  // acceptor and the I/O contexts they use.
  // One I/O context per I/O thread: a connection stays on the context it was accepted onto, so
  // the threads share no queue (one context run by several threads passes every completion
  // through its scheduler's one lock). The first context also holds the acceptor.
  std::vector<std::unique_ptr<net::io_context>> contexts;
  net::io_context& ioc;
  tcp::acceptor acceptor{ioc};
  net::steady_timer acceptRetry{ioc};
  ServerState state;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> work;
  std::vector<std::thread> threads;
  std::size_t nextContext = 0;  // touched by the accepting handler only
  std::atomic<bool> running = false;
  std::atomic<bool> stopped = false;

  static std::vector<std::unique_ptr<net::io_context>> makeContexts(int count) {
    std::vector<std::unique_ptr<net::io_context>> out;
    for (int i = 0; i < std::max(count, 1); ++i) out.push_back(std::make_unique<net::io_context>(1));
    return out;
  }

  Impl(Handler handler, ServerOptions options)
      : contexts(makeContexts(options.ioThreads)), ioc(*contexts.front()), state(std::move(handler), options) {}

  void accept() {
    net::io_context& next = *contexts[nextContext++ % contexts.size()];
    acceptor.async_accept(net::make_strand(next), [this](beast::error_code ec, tcp::socket socket) {
      if (!acceptor.is_open()) return;
      if (ec) {
        // Usually out of file descriptors: wait for some to be released.
        logf("http: Accept error: %s; retrying in 100ms", ec.message().c_str());
        acceptRetry.expires_after(std::chrono::milliseconds(100));
        acceptRetry.async_wait([this](beast::error_code waitEc) {
          if (!waitEc && acceptor.is_open()) accept();
        });
        return;
      }
      // Answers go out whole; waiting for Nagle's timer would add ~40 ms to every keep-alive reply.
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Session>(std::move(socket), state)->start();
      accept();
    });
  }

  // An exception out of a completion handler ends only the connection it belongs to (its last
  // reference unwinds with it); the thread goes on serving the others.
  void runIO(net::io_context& context) {
    for (;;) {
      try {
        context.run();
        return;
      } catch (const std::exception& e) {
        logf("http: I/O thread caught: %s", e.what());
      } catch (...) {
        logf("http: I/O thread caught an unknown exception");
      }
    }
  }

  // Threads for the contexts from `first` on; the ones before are run by the caller.
  void startThreads(std::size_t first) {
    running = true;
    for (auto& context : contexts) work.emplace_back(context->get_executor());
    accept();
    for (std::size_t i = first; i < contexts.size(); ++i) {
      threads.emplace_back([this, i] {
        pthread_setname_np(pthread_self(), "vt-io");  // the caller's thread keeps the process's name
        runIO(*contexts[i]);
      });
    }
  }

  void closeAcceptor() {
    beast::error_code ec;
    acceptor.close(ec);
    acceptRetry.cancel();
  }
};

Server::Server(Handler handler, ServerOptions options) : impl_(std::make_unique<Impl>(std::move(handler), options)) {}

Server::~Server() { stop(); }

Status Server::listen(std::string_view address) {
  const std::string addr(address);
  std::size_t colon = addr.rfind(':');
  if (colon == std::string::npos) return fail("listen tcp: address " + addr + ": missing port in address");
  std::string host = addr.substr(0, colon);
  const std::string portText = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned long port = 0;
  try {
    std::size_t used = 0;
    port = std::stoul(portText, &used);
    if (used != portText.size() || port > 65535) throw std::out_of_range("port");
  } catch (const std::exception&) {
    return fail("listen tcp: address " + addr + ": invalid port");
  }

  beast::error_code ec;
  tcp::endpoint endpoint;
  if (host.empty()) {
    endpoint = tcp::endpoint(tcp::v4(), static_cast<unsigned short>(port));
  } else if (net::ip::address ip = net::ip::make_address(host, ec); !ec) {
    endpoint = tcp::endpoint(ip, static_cast<unsigned short>(port));
  } else {
    tcp::resolver resolver(impl_->ioc);
    auto results = resolver.resolve(host, portText, ec);
    if (ec || results.empty()) return fail("listen tcp: lookup " + host + ": no such host");
    endpoint = results.begin()->endpoint();
  }

  tcp::acceptor& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return fail("listen tcp " + addr + ": socket: " + errnoText(ec));
  acceptor.set_option(net::socket_base::reuse_address(true), ec);
  acceptor.bind(endpoint, ec);
  if (ec) {
    acceptor.close();
    return fail("listen tcp " + addr + ": bind: " + errnoText(ec));
  }
  acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor.close();
    return fail("listen tcp " + addr + ": listen: " + errnoText(ec));
  }
  return {};
}

uint16_t Server::port() const {
  beast::error_code ec;
  tcp::endpoint ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void Server::start() { impl_->startThreads(0); }

Status Server::serve(std::string_view address) {
  if (!impl_->acceptor.is_open()) {
    if (Status st = listen(address); !st) return st;
  }
  impl_->startThreads(1);
  impl_->runIO(impl_->ioc);
  return {};
}

void Server::stop() {
  if (impl_->stopped.exchange(true)) return;
  if (impl_->running) {
    // The acceptor belongs to the I/O threads while they run.
    std::promise<void> closed;
    net::post(impl_->ioc, [&] {
      impl_->closeAcceptor();
      closed.set_value();
    });
    closed.get_future().wait();
  } else {
    impl_->closeAcceptor();
  }
  impl_->work.clear();
  for (auto& context : impl_->contexts) context->stop();
  for (std::thread& t : impl_->threads) t.join();
  impl_->threads.clear();
  impl_->state.stopWorkers();
}

void Server::setBodyLimit(uint64_t bytes) { impl_->state.bodyLimit = bytes; }

std::size_t Server::requestsWaiting() const { return impl_->state.requestsWaiting(); }
std::size_t Server::requestsHeld() const { return impl_->state.held->size(); }
uint64_t Server::largeBodyBytesHeld() const { return impl_->state.largeBodyBytes.load(); }

}  // namespace vt::http
