#pragma once
// An account a request names (the member a follow is for). While one lives on the request's
// thread, the confirmation of the session's kept account row reads in its own statement whether
// that account exists, so the act needs no read of its own to tell "no such member" from "nothing
// to undo".
#include <cstdint>
#include <optional>

namespace vt::core {

class NamedAccount {
 public:
  explicit NamedAccount(int64_t id);  // 0 names none
  ~NamedAccount();
  NamedAccount(const NamedAccount&) = delete;
  NamedAccount& operator=(const NamedAccount&) = delete;

  // The account named on this thread now; null when none is.
  static NamedAccount* current();
  int64_t id() const { return id_; }
  void found(bool exists) { exists_ = exists; }

 private:
  friend std::optional<bool> namedAccountExists(int64_t id);
  int64_t id_;
  std::optional<bool> exists_;
  NamedAccount* outer_;
};

// Whether account `id` exists, as a confirmation of this request's session read it; none when
// none did (the session was read fresh from the database or confirmed before it was named).
std::optional<bool> namedAccountExists(int64_t id);

}  // namespace vt::core
