/*
 * Runs a step on the calling thread while a second thread waits out the limit and ends the process
 * if the step has not finished.
 */
#include "main/bounded_step.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kalamora {

void run_bounded(std::chrono::milliseconds limit, const std::function<void()>& step) {
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    std::thread bound([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (returned.wait_for(lock, limit, [&] { return done; })) return;
        end_process_now(EXIT_SUCCESS);
    });
    struct Disarm {
        std::mutex& mutex;
        std::condition_variable& returned;
        bool& done;
        std::thread& bound;
        // Runs also when step throws; the join keeps the locals alive until the thread is done
        // with them.
        ~Disarm() {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                done = true;
            }
            returned.notify_one();
            bound.join();
        }
    } disarm{mutex, returned, done, bound};
    step();
}

void end_process_now(int status) {
    // _Exit runs no destructors or exit handlers and need not flush streams, so this comes first.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace kalamora
