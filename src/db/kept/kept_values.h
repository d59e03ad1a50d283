#pragma once
// The values kept between requests from one database (the site settings, the navigation's
// announcements, the catalogue's lists and cards, ...): one object of each kind per database,
// made on first use and renewed from the database's change log. The database owns them, so a
// value is never served for another database, and a test's own database brings its own.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "db/changes/change_log.h"
#include "db/kept/kept_kinds.h"
#include "db/kept/kept_reads.h"
#include "db/kept/off_path.h"
#include "db/sql_runner.h"

namespace vt::db {

class KeptValues {
 public:
  explicit KeptValues(ChangeLog& changes) : changes_(changes) {}
  KeptValues(const KeptValues&) = delete;
  KeptValues& operator=(const KeptValues&) = delete;

  ChangeLog& changes() { return changes_; }
  // Where aged values are read again off every request's path (the site installs its background
  // executor).
  OffPath& offPath() { return offPath_; }
  // The options of a kind whose reads and patches hold everything they use (the only kinds given
  // offPath()); each kind's re-reads are named by it.
  KeptReadOptions offPathReads(KeptKind kind) { return {.maxAge = maxAge_, .offPath = &offPath_, .kind = kind}; }
  // How old a value of the kinds made from now on may grow before it is read whole again: a test
  // of its own database ages them at once.
  void setMaxAge(std::chrono::milliseconds maxAge) { maxAge_ = maxAge; }

  // The T of this database, made with T(KeptValues&) on first use. A handful of kinds exist; each
  // has a fixed place, so finding one takes no lock.
  template <class T>
  T& get() {
    const std::size_t index = indexOf<T>();
    if (void* made = slots_.at(index).load(std::memory_order_acquire)) return *static_cast<T*>(made);
    std::lock_guard lock(makeMutex_);
    if (void* made = slots_[index].load(std::memory_order_relaxed)) return *static_cast<T*>(made);
    auto owned = std::make_shared<T>(*this);
    slots_[index].store(owned.get(), std::memory_order_release);
    owned_.push_back(owned);
    return *owned;
  }

 private:
  static constexpr std::size_t kMaxKinds = 64;

  static std::size_t nextIndex() {
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1);
  }
  template <class T>
  static std::size_t indexOf() {
    static const std::size_t index = nextIndex();
    return index;
  }

  ChangeLog& changes_;
  OffPath offPath_;
  std::chrono::milliseconds maxAge_ = kKeptReadMaxAge;
  std::array<std::atomic<void*>, kMaxKinds> slots_{};
  std::mutex makeMutex_;
  std::vector<std::shared_ptr<void>> owned_;  // guarded by makeMutex_
};

// The kept values of kind K of runner's database; null for a runner whose reads must not be
// served from kept values (an open transaction, a connection of its own).
template <class K>
K* keptOf(SqlRunner& runner) {
  KeptValues* kept = runner.kept();
  return kept ? &kept->get<K>() : nullptr;
}

}  // namespace vt::db
