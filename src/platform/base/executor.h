#pragma once
// Bounded background work: a fixed set of worker threads taking jobs from one queue in order.
// A full queue refuses a job at once instead of letting work pile up without limit; the caller
// decides what a refusal means (log and drop, or answer busy). Stopping refuses new jobs, lets
// the workers finish every job already queued, and joins them.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt {

class Executor {
 public:
  using Job = std::function<void()>;

  // name prefixes the log line of a job that throws; at least one worker, and a queue limit of
  // at least one waiting job.
  Executor(std::string name, int workers, std::size_t queueLimit);
  // Stops: the queued jobs still run, then every worker is joined.
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Queues the job; false when queueLimit jobs are already waiting or the executor is stopping.
  // An exception escaping a job is logged and costs that job only.
  [[nodiscard]] bool trySubmit(Job job);
  // Refuses new jobs, waits for the queued and running ones, joins the workers. Idempotent; never
  // called from one of the executor's own jobs.
  void stop();
  // The same with a bound on the wait for the queue: the jobs still waiting after grace are
  // dropped (their number is returned), the running ones finish and the workers are joined.
  std::size_t stopWithin(std::chrono::milliseconds grace);
  // Jobs waiting for a worker (running ones excluded).
  std::size_t waiting() const;

 private:
  void workLoop();

  std::string name_;
  std::size_t queueLimit_;
  mutable std::mutex mu_;
  std::condition_variable jobReady_;
  std::condition_variable idle_;  // the queue is empty and no job runs
  std::deque<Job> queue_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace vt
