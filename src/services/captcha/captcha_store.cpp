/*
 * Keeps expected answers by token under one mutex, with a limit on their number. Codes are
 * upper-cased when stored and answers when checked, which makes the comparison ignore ASCII case.
 * Entries leave when they are answered, purged after expiry, or pushed out of a full store.
 */
#include "services/captcha/captcha_store.h"

#include <algorithm>
#include <optional>

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::services {

// A limit of 0 is raised to 1, so that the captcha just issued always has room.
CaptchaStore::CaptchaStore(Clock now, std::size_t limit)
    : now_(std::move(now)), limit_(std::max<std::size_t>(limit, 1)) {}

void CaptchaStore::put(const std::string& token, std::string_view code) {
  const auto now = now_();
  Entry entry{upperAscii(code), now + kCaptchaLifetime};
  std::lock_guard lock(mu_);
  // Replacing a token that is already present does not grow the map, so nothing is evicted for it.
  if (entries_.size() >= limit_ && !entries_.contains(token)) {
    // The sweep covers the whole map, but it runs only when the store is full.
    std::erase_if(entries_, [&](const auto& kv) { return kv.second.expiresAt < now; });
    if (entries_.size() >= limit_) evictOldest();
  }
  entries_[token] = std::move(entry);
}

// The caller must hold mu_, since this takes no lock itself.
void CaptchaStore::evictOldest() {
  auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                 [](const auto& a, const auto& b) { return a.second.expiresAt < b.second.expiresAt; });
  if (oldest != entries_.end()) entries_.erase(oldest);
}

bool CaptchaStore::verify(std::string_view token, std::string_view answer) {
  std::string key(utf8::trimSpace(token));
  std::string typed = upperAscii(utf8::trimSpace(answer));
  if (key.empty() || typed.empty()) return false;
  std::optional<Entry> entry;
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    // Taken out and erased under one lock, so two requests with the same token cannot both
    // succeed.
    entry = std::move(it->second);
    entries_.erase(it);
  }
  // The last instant still counts: an entry stored at 12:00:00 passes at 12:05:00 exactly, and the
  // sweeps, which use a strict comparison, keep it until then.
  return now_() <= entry->expiresAt && entry->code == typed;
}

void CaptchaStore::purge() {
  const auto now = now_();
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const auto& kv) { return kv.second.expiresAt < now; });
}

size_t CaptchaStore::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace vt::services
