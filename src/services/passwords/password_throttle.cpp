#include "services/passwords/password_throttle.h"

#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/passwords/password_hash.h"
#include "stores/limits/password_failure_rows.h"

namespace vt::services {

namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

constexpr int64_t millis(milliseconds d) { return d.count(); }

constexpr int64_t kRunLength = millis(15min);
constexpr stores::FailureRunRule kAddressRule{
    .freeFailures = 20, .firstWait = millis(5s), .longestWait = millis(5min), .runLength = kRunLength};
constexpr stores::FailureRunRule kAccountAtAddressRule{
    .freeFailures = 5, .firstWait = millis(5s), .longestWait = millis(5min), .runLength = kRunLength};
constexpr stores::FailureRunRule kAccountRule{
    .freeFailures = 10, .firstWait = millis(2s), .longestWait = millis(1min), .runLength = kRunLength};

// A name longer than this shares its run with the others of the same start: none of them is an
// account's (those count by id), and the run's key stays within its column.
constexpr std::size_t kNameRunes = 32;

// The address's run first: it is the one given back when the password matches.
stores::FailureRuns runsOf(const PasswordCheck& check) {
  return {{{"address:" + check.address, kAddressRule},
           {check.account + "@" + check.address, kAccountAtAddressRule},
           {check.account, kAccountRule}}};
}

// Compared against where there is no hash, so that an unknown name costs what a known one does.
const std::string& standInPasswordHash() {
  static const std::string hash = [] {
    auto made = HashPassword("Stand-in-password-1");
    return made ? *made : std::string();
  }();
  return hash;
}

}  // namespace

std::string passwordAccountOfID(int64_t userID) { return "user:" + std::to_string(userID); }

std::string passwordAccountNamed(std::string_view typed) {
  return "name:" + lowerAscii(utf8::truncateRunes(typed, kNameRunes));
}

Result<PasswordVerdict> checkPasswordThrottled(db::SqlRunner& db, const PasswordCheck& check, std::string_view typed,
                                               std::string_view storedHash, std::chrono::system_clock::time_point now) {
  const stores::FailureRuns runs = runsOf(check);
  auto claimed = stores::claimFailureRuns(db, runs, now);
  if (!claimed) return std::unexpected(claimed.error());
  if (!*claimed) return PasswordVerdict::Throttled;
  const bool matches = CheckPasswordHash(typed, storedHash.empty() ? standInPasswordHash() : storedHash);
  if (!matches || storedHash.empty()) return PasswordVerdict::Wrong;
  logIfFailed(stores::settleSucceededCheck(db, runs), "[password throttle] taking back a matched check");
  return PasswordVerdict::Matched;
}

}  // namespace vt::services
