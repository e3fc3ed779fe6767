/*
 * Runs posted jobs on a fixed set of threads that take them in order from one mutex-guarded queue.
 * Post refuses once maxQueued jobs are waiting or after stop. The destructor drops jobs not yet
 * started, waits for running ones and joins every thread.
 */
#include "lobby/worker_pool.h"

#include <sys/resource.h>
#include <unistd.h>

namespace pellora::server {

WorkerPool::WorkerPool(int threads, std::size_t maxQueued, int nice) : m_maxQueued(maxQueued) {
    for (int i = 0; i < threads; ++i) m_threads.emplace_back([this, nice] { Run(nice); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
}

bool WorkerPool::Post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stop || m_jobs.size() >= m_maxQueued) return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void WorkerPool::Run(int nice) {
    // On Linux a thread has a nice value of its own.
    if (nice > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            // After stop, a worker leaves even if jobs remain; job() runs outside the lock, so
            // Post never waits on a running job.
            if (m_stop) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

}  // namespace pellora::server
