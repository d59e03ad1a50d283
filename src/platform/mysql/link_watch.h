#pragma once
// Whether the database could be reached for the work of the current thread: a call that failed
// because no connection could be opened, or because the link died under it, is noted here, so
// that one layer can tell an outage (answered "unavailable") from an empty or missing result.
//
// And how long that work may still wait for the database. A request's waits (for a pooled
// connection, for a kept value another reader renews) end at its bound, and once the database was
// found unreachable within the bound no new statement starts: a handler that goes on after a
// failure does not wait for the same hung server again, statement after statement.
#include <chrono>
#include <optional>

namespace vt::mysql {

void noteDatabaseUnreachable();
// Whether such a failure was noted on this thread since the last call; clears the note.
bool takeDatabaseUnreachable();

// Bounds the database waits of the current thread while it lives: until `deadline`, or, given
// none, not at all (work that must run to its end inside a bounded request: a schema change). An
// enclosing bound holds again when it ends.
class DatabaseWaitBound {
 public:
  using Clock = std::chrono::steady_clock;
  explicit DatabaseWaitBound(std::optional<Clock::time_point> deadline);
  ~DatabaseWaitBound();
  DatabaseWaitBound(const DatabaseWaitBound&) = delete;
  DatabaseWaitBound& operator=(const DatabaseWaitBound&) = delete;

 private:
  friend void noteDatabaseUnreachable();
  friend std::optional<std::chrono::steady_clock::time_point> databaseWaitDeadline();
  DatabaseWaitBound* outer_;
  std::optional<Clock::time_point> deadline_;
  bool unreachable_ = false;  // noted within this bound
};

// Until when the current thread may wait for the database: none without a bound; a time already
// past once the database was found unreachable within it.
std::optional<std::chrono::steady_clock::time_point> databaseWaitDeadline();
// Whether the current thread's bound is over: new database work fails at once.
bool databaseWaitOver();

}  // namespace vt::mysql
