#include "services/background/background_task.h"

#include <atomic>
#include <exception>

#include "platform/base/executor.h"
#include "platform/base/log.h"

namespace vt::services {

namespace {

std::atomic<Executor*> installedExecutor{nullptr};

Executor& fallbackExecutor() {
  // Left running at exit: its jobs may use other function-local singletons.
  static Executor* executor = new Executor("background", kBackgroundWorkers, kBackgroundQueueLimit);
  return *executor;
}

}  // namespace

void useBackgroundExecutor(Executor* executor) { installedExecutor.store(executor); }

bool runInBackground(std::string label, std::function<void()> work) {
  Executor* executor = installedExecutor.load();
  if (executor == nullptr) executor = &fallbackExecutor();
  auto job = [label, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      logLine(label + " panic: " + e.what());
    } catch (...) {
      logLine(label + " panic: unknown exception");
    }
  };
  if (executor->trySubmit(std::move(job))) return true;
  logLine(label + " dropped: background queue full");
  return false;
}

}  // namespace vt::services
