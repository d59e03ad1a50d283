#pragma once
// An indexing queue on the test's database, with outside-call places of its own, installed for the
// request path and the kicks as the application installs its own; shut down and uninstalled at the
// end of the test.
#include <memory>

#include "core/config/config_store.h"
#include "services/archive_index/archive_index_queue.h"

namespace vt::test {

class ScopedArchiveIndexQueue {
 public:
  // The configuration of the runs defaults to the one the test made current.
  explicit ScopedArchiveIndexQueue(std::shared_ptr<db::Database> db, core::ConfigSource config = core::GetConfig)
      : queue_(services::makeArchiveIndexQueue(std::move(db), *places_, std::move(config))) {
    services::useArchiveIndexQueue(queue_);
  }
  ~ScopedArchiveIndexQueue() {
    queue_->shutdown();
    services::useArchiveIndexQueue(nullptr);
  }
  ScopedArchiveIndexQueue(const ScopedArchiveIndexQueue&) = delete;
  ScopedArchiveIndexQueue& operator=(const ScopedArchiveIndexQueue&) = delete;

  services::ArchiveIndexQueue& operator*() const { return *queue_; }

 private:
  std::shared_ptr<services::OutsideCallPlaces> places_ = services::OutsideCallPlaces::make();
  std::shared_ptr<services::ArchiveIndexQueue> queue_;
};

}  // namespace vt::test
