#pragma once
// A few threads of their own for slow, blocking work the lobby needs done (password hashes,
// database round trips), so that neither the tables' thread nor the lobby's waits for it. The
// queue is bounded: beyond it a job is refused at once rather than left to pile up.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pellora::server {

class WorkerPool {
  public:
    // `nice` above 0 lowers the threads' priority, so that the tables' thread gets a core
    // first when the work queues up.
    WorkerPool(int threads, std::size_t maxQueued, int nice = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False when the queue is full; the job is then not run.
    bool Post(std::function<void()> job);

  private:
    void Run(int nice);

    std::size_t m_maxQueued;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

}  // namespace pellora::server
