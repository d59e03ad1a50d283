/*
 * Runs one HTTP exchange on a new libcurl handle and returns the reply whatever its status.
 * httpTransfer builds the header list, points the callbacks at a Transfer on its own stack and
 * performs the call. onHeader fills the reply's headers; onBody feeds the sink or stores the body.
 * When onBody stops the transfer, its flags let httpTransfer tell a sink that had enough from a
 * body that was too long.
 */
#include "platform/net/http_transfer.h"

#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/net/curl_easy.h"
#include "platform/net/header_line.h"

namespace vt::net {

namespace {

struct Transfer {
  const net::CurlEasy* curl = nullptr;
  const BodySink* sink = nullptr;
  const HttpOptions* options = nullptr;
  HttpReply reply;
  bool sinkStopped = false;
  bool overflow = false;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (net::isStatusLine(line)) {
    // Fields of an interim or earlier block are dropped, so the reply does not mix them with the
    // final ones.
    t->reply.headers.clear();
  } else if (auto field = net::parseHeaderLine(line)) {
    t->reply.headers.emplace_back(std::move(field->name), std::move(field->value));
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view chunk(data, size * count);
  if (t->sink && *t->sink) {
    // A reply outside 2xx falls through to the kept body, so the caller can still read its error
    // text.
    long status = t->curl->responseCode();
    if (status >= 200 && status < 300) {
      if ((*t->sink)(chunk)) return chunk.size();
      t->sinkStopped = true;
      return 0;
    }
  }
  const std::size_t cap = t->options->maxKeptBody;
  // The min keeps the unsigned subtraction from wrapping. With a cap of 10 and 8 bytes kept, room
  // is 2: a 5-byte chunk adds 2 bytes when cutting and otherwise fails the call.
  const std::size_t room = cap - std::min(cap, t->reply.body.size());
  if (chunk.size() > room && !t->options->cutLongBody) {
    t->overflow = true;
    return 0;
  }
  t->reply.body.append(chunk.substr(0, room));
  // The full size is reported even after a cut, as a smaller number would make libcurl end the
  // call.
  return chunk.size();
}

void setMethodAndBody(net::CurlEasy& curl, const HttpCall& call) {
  if (call.method == "HEAD") {
    curl.set(CURLOPT_NOBODY, 1L);
    return;
  }
  // This replaces only the verb. A GET with a body needs it as well, since POSTFIELDS alone would
  // send a POST.
  if (call.method != "GET" || !call.body.empty()) curl.set(CURLOPT_CUSTOMREQUEST, call.method.c_str());
  if (!call.body.empty() || call.method == "PUT" || call.method == "POST") {
    // With the size given, zero bytes inside the body do not end it. libcurl does not copy the
    // data, so call.body must stay in place until perform returns.
    curl.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
    curl.set(CURLOPT_POSTFIELDS, call.body.data());
  }
}

// What bounds the whole call: the time left to the context's deadline or the call's own time-out,
// whichever ends first.
struct TimeBound {
  std::chrono::milliseconds left;
  bool deadline = false;  // the context's deadline ends it
};

// Rounded up: a call the deadline ends has reached it, so that the next call on the context is
// refused before it connects (cut to whole milliseconds below, it ended up to 1 ms early, and the
// next one went out with what was left).
TimeBound timeBound(const CallContext& ctx, std::chrono::milliseconds timeout) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(ctx.deadline - std::chrono::steady_clock::now());
  // With 800 ms left, a time-out of 500 ms gives 500 and deadline false; with 300 ms left it gives
  // 300 and true.
  if (timeout.count() > 0 && timeout < left) return TimeBound{timeout};
  return TimeBound{left, true};
}

}  // namespace

// The first match wins when a field came twice, and a missing field reads the same as an empty
// one.
std::string HttpReply::header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return value;
  return "";
}

Result<HttpReply> httpTransfer(const HttpCall& call, const CallContext& ctx, const BodySink& sink,
                               const HttpOptions& options) {
  const std::string label = options.label.empty() ? "http " + call.method : options.label;
  if (auto st = ctx.check(); !st) return std::unexpected(st.error());
  auto curl = net::CurlEasy::open("http,https");
  if (!curl) return std::unexpected(curl.error());

  net::CurlList headers;
  bool hasContentType = false;
  bool listed = true;
  for (const auto& [name, value] : call.headers) {
    listed = listed && headers.append(name + ": " + value);
    if (lowerAscii(name) == "content-type") hasContentType = true;
  }
  // No "Expect: 100-continue" round trip.
  listed = listed && headers.append("Expect:");
  // A name with nothing after the colon tells libcurl to leave out the header it would add by
  // itself.
  if (!hasContentType && !options.untypedBodyAsForm) listed = listed && headers.append("Content-Type:");
  if (!listed) return fail(label + ": out of memory");

  Transfer t{.curl = &*curl, .sink = &sink, .options = &options};
  curl->set(CURLOPT_URL, call.url.c_str());
  curl->set(CURLOPT_HTTPHEADER, headers.get());
  if (options.connectTimeout.count() > 0)
    curl->set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  const TimeBound bound = timeBound(ctx, options.timeout);
  curl->setTimeout(bound.left);
  curl->stopWhenCancelled(ctx);
  curl->set(CURLOPT_HEADERFUNCTION, onHeader);
  curl->set(CURLOPT_HEADERDATA, &t);
  curl->set(CURLOPT_WRITEFUNCTION, onBody);
  curl->set(CURLOPT_WRITEDATA, &t);
  setMethodAndBody(*curl, call);

  CURLcode res = curl->perform();
  // A sink that stops early surfaces as a write error, and that one case counts as success.
  if (res != CURLE_OK && !(res == CURLE_WRITE_ERROR && t.sinkStopped)) {
    if (ctx.isCancelled()) return fail("context canceled");
    // Only the context's deadline gets this text; the call's own time-out falls through to
    // libcurl's.
    if (res == CURLE_OPERATION_TIMEDOUT && bound.deadline) return fail("context deadline exceeded");
    if (t.overflow)
      return fail(options.tooLongFailure.empty() ? label + ": reply body too large" : options.tooLongFailure);
    return fail(label + ": " + curl->errorText(res));
  }
  t.reply.status = curl->responseCode();
  return std::move(t.reply);
}

}  // namespace vt::net
