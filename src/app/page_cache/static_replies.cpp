#include "app/page_cache/static_replies.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string_view>

#include "app/static_routes.h"
#include "core/session/absolute_url.h"
#include "platform/base/ascii.h"
#include "platform/http/compression.h"

namespace vt::app {

namespace {

// Fields that ask for something other than the whole file as it is: answered the usual way.
constexpr std::string_view kConditionFields[] = {"Range",         "If-Range",          "If-Match",
                                                 "If-None-Match", "If-Modified-Since", "If-Unmodified-Since"};
bool namedIn(std::string_view name, std::span<const std::string_view> names) {
  for (std::string_view each : names) {
    if (equalFoldAscii(name, each)) return true;
  }
  return false;
}

// The key of a request a kept reply may answer: the address as sent, the coding, and what decides
// the security headers (the https test); none for a request that must go the usual way.
std::optional<std::string> replyKey(const http::Request& req) {
  // structure-allow(method-test): before any route, as the file routes: a GET's reply serves a HEAD too
  if (!isStaticFileRequest(req.method, req.rawPath)) return std::nullopt;
  for (const auto& [name, value] : req.headers.all()) {
    if (namedIn(name, kConditionFields)) return std::nullopt;
  }
  std::string key = req.target;
  key += '\n';
  key += http::codingName(http::pickCoding(req.header("Accept-Encoding")));
  key += '\n';
  key += core::originInputs(req);
  return key;
}

std::optional<std::string> readWhole(int fd, std::size_t size) {
  std::string data(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data.data() + done, size - done, static_cast<off_t>(done));
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return data;
}

// The body of a whole-file reply as kept in memory: the form the site sent (a compressed file),
// else the file read from the descriptor the reply was made from; none for any other reply.
std::shared_ptr<const std::string> keptBody(const http::Response& res, std::size_t maxBytes) {
  if (res.sharedBody) return res.sharedBody->size() <= maxBytes ? res.sharedBody : nullptr;
  const std::shared_ptr<const http::OpenedFile>& file = res.bodyFileOpened;
  if (!file || file->fd() < 0 || file->path() != res.bodyFile || res.bodyFileOffset != 0) return nullptr;
  struct stat st {};
  if (::fstat(file->fd(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const auto size = static_cast<uint64_t>(st.st_size);
  if (res.bodyFileLength != size || size > maxBytes) return nullptr;
  std::optional<std::string> data = readWhole(file->fd(), static_cast<std::size_t>(size));
  return data ? std::make_shared<const std::string>(std::move(*data)) : nullptr;
}

}  // namespace

void StaticReplies::serve(const http::Handler& next, http::Request& req, http::Response& res) {
  std::optional<std::string> key = replyKey(req);
  if (!key) return next(req, res);
  if (std::shared_ptr<const Kept> kept = find(*key); kept && now() - kept->builtAt < limits_.maxAge) {
    res.status = 200;
    for (const auto& [name, value] : kept->headers) res.headers.add(name, value);
    res.body.clear();
    res.sharedBody = kept->body;
    res.written = true;
    return;
  }
  // Taken before the build: the reply holds the file as it was at this time or later.
  const Clock::time_point builtAt = now();
  next(req, res);
  if (res.status != 200 || res.headers.has("Set-Cookie")) return;
  std::shared_ptr<const std::string> body = keptBody(res, limits_.maxFileBytes);
  if (!body) return;
  auto kept = std::make_shared<Kept>();
  kept->headers = res.headers.all();
  kept->body = std::move(body);
  kept->builtAt = builtAt;
  kept->bytes = kept->body->size() + key->size();
  keep(*key, std::move(kept));
}

std::size_t StaticReplies::size() const {
  std::size_t total = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    total += shard.entries.size();
  }
  return total;
}

StaticReplies::Clock::time_point StaticReplies::now() const { return steadyNow(limits_.clock); }

StaticReplies::Shard& StaticReplies::shardOf(const std::string& key) {
  return shards_[std::hash<std::string>{}(key) % kShards];
}

std::shared_ptr<const StaticReplies::Kept> StaticReplies::find(const std::string& key) {
  Shard& shard = shardOf(key);
  std::lock_guard lock(shard.mutex);
  auto it = shard.entries.find(key);
  return it == shard.entries.end() ? nullptr : it->second;
}

void StaticReplies::keep(const std::string& key, std::shared_ptr<const Kept> kept) {
  const std::size_t maxBytes = limits_.maxBytes / kShards;
  const std::size_t maxEntries = std::max<std::size_t>(limits_.maxEntries / kShards, 1);
  if (kept->bytes > maxBytes) return;
  Shard& shard = shardOf(key);
  std::lock_guard lock(shard.mutex);
  if (auto it = shard.entries.find(key); it != shard.entries.end()) {
    shard.bytes -= it->second->bytes;
    shard.entries.erase(it);
  }
  // A full shard lets go of others: files are few, and one read from disk brings any back.
  while (!shard.entries.empty() && (shard.entries.size() >= maxEntries || shard.bytes + kept->bytes > maxBytes)) {
    shard.bytes -= shard.entries.begin()->second->bytes;
    shard.entries.erase(shard.entries.begin());
  }
  shard.bytes += kept->bytes;
  shard.entries.emplace(key, std::move(kept));
}

http::Handler staticFileReplies(http::Handler next) {
  auto replies = std::make_shared<StaticReplies>();
  return [next = std::move(next), replies](http::Request& req, http::Response& res) { replies->serve(next, req, res); };
}

}  // namespace vt::app
