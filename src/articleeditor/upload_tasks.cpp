#include "articleeditor/upload_tasks.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/base/hex.h"

namespace vt::articleeditor {

namespace {

constexpr auto kTaskLifetime = std::chrono::hours(24);
constexpr std::size_t kMaxOpenTasks = 20000;

// A key of this process alone: tokens need no setting and die with the process, like the counts.
const std::string& signingKey() {
  static const std::string key = [] {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random source for upload tokens");
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }();
  return key;
}

std::string tokenFor(std::string_view taskID, int64_t userID) {
  const std::string message = std::to_string(userID) + "\n" + std::string(taskID);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const std::string& key = signingKey();
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), mac, &len);
  return hexLower(mac, len);
}

struct OpenTask {
  int64_t bytes = 0;
  std::chrono::steady_clock::time_point started;
};

std::mutex tasksMu;
std::map<std::string, OpenTask, std::less<>> openTasks;

void pruneLocked(std::chrono::steady_clock::time_point now) {
  for (auto it = openTasks.begin(); it != openTasks.end();) {
    it = now - it->second.started > kTaskLifetime ? openTasks.erase(it) : std::next(it);
  }
  while (openTasks.size() >= kMaxOpenTasks) {
    auto oldest = openTasks.begin();
    for (auto it = openTasks.begin(); it != openTasks.end(); ++it) {
      if (it->second.started < oldest->second.started) oldest = it;
    }
    openTasks.erase(oldest);
  }
}

}  // namespace

std::string signUploadTask(std::string_view taskID, int64_t userID) { return tokenFor(taskID, userID); }

bool uploadTaskTokenValid(std::string_view token, std::string_view taskID, int64_t userID) {
  if (taskID.empty() || userID <= 0) return false;
  const std::string want = tokenFor(taskID, userID);
  return token.size() == want.size() && CRYPTO_memcmp(token.data(), want.data(), want.size()) == 0;
}

bool countRelayedBytes(std::string_view taskID, int64_t bytes, int64_t maxBytes) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(tasksMu);
  auto it = openTasks.find(taskID);
  if (it == openTasks.end()) {
    pruneLocked(now);
    it = openTasks.emplace(std::string(taskID), OpenTask{0, now}).first;
  }
  if (bytes > maxBytes - it->second.bytes) return false;
  it->second.bytes += bytes;
  return true;
}

void forgetUploadTask(std::string_view taskID) {
  std::lock_guard lock(tasksMu);
  if (auto it = openTasks.find(taskID); it != openTasks.end()) openTasks.erase(it);
}

}  // namespace vt::articleeditor
