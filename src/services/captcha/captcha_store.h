#pragma once
// Open captchas in memory: token -> expected answer, each usable once and for five minutes.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vt::services {

inline constexpr std::chrono::seconds kCaptchaLifetime{300};
// New captchas are open to anyone: the store keeps at most this many.
inline constexpr std::size_t kCaptchaStoreLimit = 20000;

class CaptchaStore {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // The clock is a parameter so that expiry can be tested without waiting.
  explicit CaptchaStore(
      Clock now = [] { return std::chrono::system_clock::now(); }, std::size_t limit = kCaptchaStoreLimit);

  // Stores the code upper-cased, replacing any entry under the same token. A full store first
  // drops its expired entries, then the oldest one.
  void put(const std::string& token, std::string_view code);
  // True when the token is open, not expired and its code equals the answer (compared
  // upper-cased). A non-empty answer consumes the token whatever the outcome; an empty token or
  // answer consumes nothing.
  bool verify(std::string_view token, std::string_view answer);
  // Drops every expired entry.
  void purge();
  size_t size() const;

 private:
  struct Entry {
    std::string code;
    std::chrono::system_clock::time_point expiresAt;
  };

  // Every entry lives equally long: the one expiring first is the oldest.
  void evictOldest();

  Clock now_;
  std::size_t limit_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace vt::services
