#pragma once
// Slows down password guessing on every form that checks a password: sign-in, and the current
// password asked before the account's name, e-mail address or password change. Three runs of
// failures count each check: the account's from the client's address, strictly (guesses from one
// place must not lock the owner out everywhere); the address's, which many people may share, with
// a larger allowance; and the account's wherever the guesses come from (an address is cheap to
// change), with waits short enough that guessing elsewhere never locks the owner out for long.
// Past a run's free failures each further check waits, the wait doubling with every failure up to
// a limit; a quiet quarter of an hour ends a run.
//
// A check is counted as a failure before the password is compared and taken back once it
// matched, in the database (stores/limits/password_failure_rows.h): checks running at once, and
// the other processes of the site, count in the same runs, and no other name's failures can end
// an account's run.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt::services {

// Whose password a form checks, from where.
struct PasswordCheck {
  std::string account;  // passwordAccountOfID or passwordAccountNamed
  std::string address;  // the client's key (clientKey: an IPv6 client is its /64)
};

// An account found by the name typed (or the signed-in member's own).
std::string passwordAccountOfID(int64_t userID);
// A name typed that matches no account: every case of it counts as one.
std::string passwordAccountNamed(std::string_view typed);

enum class PasswordVerdict { Matched, Wrong, Throttled };

// Compares a typed password with the account's stored hash ("" where there is no account, or one
// without a password: never a match, at a match's cost) within the runs of the check: Throttled,
// counting nothing and comparing nothing, while a run makes checks wait. An error when the runs
// cannot be read: the password is not compared then.
[[nodiscard]] Result<PasswordVerdict> checkPasswordThrottled(db::SqlRunner& db, const PasswordCheck& check,
                                                             std::string_view typed, std::string_view storedHash,
                                                             std::chrono::system_clock::time_point now);

}  // namespace vt::services
