#pragma once
// Mail, the mail log and AI jobs run on the process's bounded executor, so that no request ever
// waits for a server and a burst of them cannot start threads without limit.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace vt {
class Executor;
}  // namespace vt

namespace vt::services {

// Mail waits on SMTP servers and the back-office alert waits for the browser's details: a few
// workers keep a slow server from holding up everything else.
inline constexpr int kBackgroundWorkers = 4;
inline constexpr std::size_t kBackgroundQueueLimit = 256;

// The executor background tasks go to from now on (null: none). The application object installs
// the one it owns, which refuses new tasks once stopped, and takes it out before it goes. A
// process without an application object (tools, tests) gets one of its own on first use.
void useBackgroundExecutor(vt::Executor* executor);

// Queues work on the background executor. label names the task in the log: an exception escaping
// it is logged as "<label> panic: <text>" and never ends the process; a task refused because the
// queue is full is logged as "<label> dropped: background queue full". Whether it was queued.
bool runInBackground(std::string label, std::function<void()> work);
// The same without the log line on a refusal, for callers that keep the work and try again.
bool tryRunInBackground(std::string label, std::function<void()> work);

// The same after a delay, which no worker spends waiting: one timer thread hands the work to
// the executor when it is due. At most kBackgroundQueueLimit works wait for their time; a work
// refused then is logged as "<label> dropped: timer queue full". Whether it was put in line.
bool runInBackgroundAfter(std::chrono::milliseconds delay, std::string label, std::function<void()> work);

}  // namespace vt::services
