#pragma once
// Reads of single keys that requests ask for at once, made as one read of them all: a round reads
// every key asked while the round before it ran. An answer always comes from a read that began
// after it was asked, so a request that follows a change's reply never gets a value read before
// the change; with no round under way the asker reads at once, and otherwise waits for the round
// under way and then its own. Under load many confirmations of kept access cost one statement
// instead of one each (the database's per-statement work, not the rows, is what they cost).
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/base/error.h"

namespace vt::db {

template <class Key, class Value>
class ReadRounds {
 public:
  // Reads the keys' values; a key without one is left out.
  using ReadAll = std::function<Result<std::map<Key, Value>>(const std::vector<Key>& keys)>;

  // The key's value read by a round that began after this call (none when the read found none).
  // The asker that starts a round reads it, with its own `read`.
  Result<std::optional<Value>> get(const Key& key, const ReadAll& read) {
    std::unique_lock lock(mu_);
    if (!gathering_) gathering_ = std::make_shared<Round>();
    const std::shared_ptr<Round> mine = gathering_;
    mine->keys.insert(key);
    ++waiting_;
    changed_.wait(lock, [&] { return mine->done || !reading_; });
    --waiting_;
    if (!mine->done) {
      reading_ = true;
      gathering_.reset();
      lock.unlock();
      Result<std::map<Key, Value>> values = read(std::vector<Key>(mine->keys.begin(), mine->keys.end()));
      lock.lock();
      mine->values = std::move(values);
      mine->done = true;
      reading_ = false;
      changed_.notify_all();
    }
    if (!mine->values) return std::unexpected(mine->values.error());
    const auto found = mine->values->find(key);
    if (found == mine->values->end()) return std::optional<Value>();
    return std::optional<Value>(found->second);
  }

  // Askers waiting for a round, for tests.
  std::size_t waiting() const {
    std::lock_guard lock(mu_);
    return waiting_;
  }

 private:
  struct Round {
    std::set<Key> keys;
    bool done = false;
    Result<std::map<Key, Value>> values;
  };

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::shared_ptr<Round> gathering_;  // the round the next asker joins: not read yet
  bool reading_ = false;
  std::size_t waiting_ = 0;
};

}  // namespace vt::db
