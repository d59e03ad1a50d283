#include "platform/base/log.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/format.h"
#include "platform/base/log_summary.h"

namespace vt {

namespace {

// The process log's state. Never destroyed: the summary writer may still run while the process
// ends.
struct ProcessLog {
  std::mutex mu;
  LogSummariser summariser;
  bool summaryWriterRunning = false;
};

ProcessLog& processLog() {
  static ProcessLog* log = new ProcessLog;
  return *log;
}

void writeStamped(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp;
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Writes the summaries of held-back lines when their interval ends, also when nothing else is
// logged any more; it ends once no line is held back. Called with the lock held.
void ensureSummaryWriter(ProcessLog& log) {
  if (log.summaryWriterRunning || !log.summariser.holdsLines()) return;
  log.summaryWriterRunning = true;
  std::thread([&log] {
    std::unique_lock lock(log.mu);
    while (auto next = log.summariser.nextSummary()) {
      lock.unlock();
      std::this_thread::sleep_until(*next);
      lock.lock();
      for (const std::string& summary : log.summariser.due(LogSummariser::Clock::now())) writeStamped(summary);
    }
    log.summaryWriterRunning = false;
  }).detach();
}

}  // namespace

void logLine(std::string_view message) {
  ProcessLog& log = processLog();
  std::lock_guard lock(log.mu);
  for (const std::string& line : log.summariser.admit(message, LogSummariser::Clock::now())) writeStamped(line);
  ensureSummaryWriter(log);
}

void logInFull(std::string_view message) {
  ProcessLog& log = processLog();
  std::lock_guard lock(log.mu);
  writeStamped(message);
}

void restartLogIntervals() {
  ProcessLog& log = processLog();
  std::lock_guard lock(log.mu);
  for (const std::string& summary : log.summariser.endAll()) writeStamped(summary);
}

void logf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string msg = vstrf(format, args);
  va_end(args);
  logLine(msg);
}

void fatalf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string msg = vstrf(format, args);
  va_end(args);
  {
    // The last word of the process is never held back.
    ProcessLog& log = processLog();
    std::lock_guard lock(log.mu);
    for (const std::string& summary : log.summariser.endAll()) writeStamped(summary);
    writeStamped(msg);
  }
  std::exit(1);
}

}  // namespace vt
