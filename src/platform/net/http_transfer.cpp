#include "platform/net/http_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/base/ascii.h"

namespace vt {

namespace {

constexpr std::size_t kMaxKeptBody = 8 << 20;
constexpr long kConnectTimeoutMs = 15000;

struct Transfer {
  CURL* curl = nullptr;
  const BodySink* sink = nullptr;
  const CallContext* ctx = nullptr;
  HttpReply reply;
  bool sinkStopped = false;
  bool overflow = false;
};


std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->reply.headers.clear();  // a new status line (after 100 Continue) starts a new header block
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->reply.headers.emplace_back(lowerAscii(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view chunk(data, size * count);
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (t->sink && *t->sink && status >= 200 && status < 300) {
    if (!(*t->sink)(chunk)) {
      t->sinkStopped = true;
      return 0;
    }
    return chunk.size();
  }
  if (t->reply.body.size() + chunk.size() > kMaxKeptBody) {
    t->overflow = true;
    return 0;
  }
  t->reply.body.append(chunk);
  return chunk.size();
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->ctx->isCancelled() ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::string HttpReply::header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return value;
  return "";
}

Result<HttpReply> httpTransfer(const HttpCall& call, const CallContext& ctx, const BodySink& sink) {
  if (auto st = ctx.check(); !st) return std::unexpected(st.error());
  static std::once_flag curlInit;
  std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail("curl: cannot create a handle");
  Transfer t;
  t.curl = curl.get();
  t.sink = &sink;
  t.ctx = &ctx;

  curl_slist* rawHeaders = nullptr;
  bool hasContentType = false;
  for (const auto& [name, value] : call.headers) {
    rawHeaders = curl_slist_append(rawHeaders, (name + ": " + value).c_str());
    if (lowerAscii(name) == "content-type") hasContentType = true;
  }
  rawHeaders = curl_slist_append(rawHeaders, "Expect:");
  if (!hasContentType) rawHeaders = curl_slist_append(rawHeaders, "Content-Type:");
  std::unique_ptr<curl_slist, CurlDeleter> headers(rawHeaders);

  CURL* c = curl.get();
  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (ctx.cancelled) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  if (ctx.deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*ctx.deadline - std::chrono::steady_clock::now());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left.count())));
  }
  if (call.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (call.method != "GET" || !call.body.empty()) {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  }
  if (!call.body.empty() || call.method == "PUT" || call.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body.data());
  }

  CURLcode res = curl_easy_perform(c);
  if (res != CURLE_OK && !(res == CURLE_WRITE_ERROR && t.sinkStopped)) {
    if (ctx.isCancelled()) return fail("context canceled");
    if (res == CURLE_OPERATION_TIMEDOUT && ctx.deadline) return fail("context deadline exceeded");
    if (t.overflow) return fail("s3 reply body too large");
    return fail(std::string("s3 request: ") + (errorText[0] ? errorText : curl_easy_strerror(res)));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.reply.status);
  return std::move(t.reply);
}

}  // namespace vt
