#include "services/mail/background_task.h"

#include <exception>
#include <thread>

#include "platform/base/log.h"

namespace vt {

void startMailTask(std::string panicPrefix, std::function<void()> work) {
  auto run = [panicPrefix, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      logLine(panicPrefix + e.what());
    } catch (...) {
      logLine(panicPrefix + "unknown exception");
    }
  };
  try {
    std::thread(std::move(run)).detach();
  } catch (const std::exception& e) {
    logLine(panicPrefix + e.what());  // no thread to be had: the work is dropped, the caller goes on
  }
}

}  // namespace vt
