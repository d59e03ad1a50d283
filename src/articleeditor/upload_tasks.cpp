/*
 * Signs task ids for the user who started them and counts the bytes relayed under each key. The
 * token is an HMAC over user and task, so checking one means computing it again, and no list of
 * issued tokens is kept. The counts sit in one map behind a mutex, opened by the first chunk and
 * dropped by the merge, by age or for lack of room.
 */
#include "articleeditor/upload_tasks.h"

#include <openssl/rand.h>

#include <chrono>
#include <map>
#include <mutex>

#include "platform/base/hex.h"
#include "platform/base/hmac_sha256.h"
#include "platform/base/log.h"

namespace vt::articleeditor {

namespace {

constexpr auto kTaskLifetime = std::chrono::hours(24);
constexpr std::size_t kMaxOpenTasks = 20000;

Result<HmacSha256> newTokenMac() {
  unsigned char key[32];
  if (RAND_bytes(key, sizeof key) != 1) return fail("no random source");
  return HmacSha256::keyed(std::string_view(reinterpret_cast<const char*>(key), sizeof key));
}

// Keyed once, with a key of this process alone: tokens need no setting and die with the process,
// like the counts. A process that could not key it makes no token and accepts none.
const Result<HmacSha256>& tokenMac() {
  // A local static is set up once, even when threads race for it. A failed keying is kept as well
  // and is not tried again.
  static const Result<HmacSha256> mac = [] {
    Result<HmacSha256> keyed = newTokenMac();
    logIfFailed(keyed, "[upload] keying upload tokens");
    return keyed;
  }();
  return mac;
}

// Empty when the process has no key.
std::string tokenFor(std::string_view taskID, int64_t userID) {
  const Result<HmacSha256>& keyed = tokenMac();
  if (!keyed) return "";
  // The line break separates the parts: without it, user 1 with task "23" and user 12 with task
  // "3" would sign the same text.
  Result<Sha256Mac> mac = keyed->of(std::to_string(userID) + "\n" + std::string(taskID));
  return mac ? hexLower(mac->data(), mac->size()) : "";
}

struct OpenTask {
  int64_t bytes = 0;
  std::chrono::steady_clock::time_point started;
};

// Guards openTasks; hold it for every read or change of the map.
std::mutex tasksMu;
std::map<std::string, OpenTask, std::less<>> openTasks;

// The caller must hold tasksMu. Expired tasks go first, then the oldest until one place is free:
// at 20000 entries one is erased, leaving 19999 and room for the new one.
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
  // Without a key the expected token is empty, and an empty token sent by the client would equal
  // it; hence the first test.
  return !want.empty() && equalInConstantTime(token, want);
}

bool countRelayedBytes(std::string_view taskID, int64_t bytes, int64_t maxBytes) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(tasksMu);
  auto it = openTasks.find(taskID);
  if (it == openTasks.end()) {
    pruneLocked(now);
    it = openTasks.emplace(std::string(taskID), OpenTask{0, now}).first;
  }
  // Compares with the room left, since adding first could overflow. With maxBytes 100 and 70
  // counted, 30 more pass and 31 do not.
  if (bytes > maxBytes - it->second.bytes) return false;
  it->second.bytes += bytes;
  return true;
}

void forgetUploadTask(std::string_view taskID) {
  std::lock_guard lock(tasksMu);
  if (auto it = openTasks.find(taskID); it != openTasks.end()) openTasks.erase(it);
}

}  // namespace vt::articleeditor
