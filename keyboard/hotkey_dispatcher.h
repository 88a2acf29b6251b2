#pragma once
// Runs hotkey callbacks on a thread of their own, in the order the hotkeys
// were pressed, so the keyboard's hook thread never waits for them.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kalamora {

class HotkeyDispatcher {
public:
    HotkeyDispatcher() : thread_([this] { run(); }) {}
    ~HotkeyDispatcher() { stop(); }
    HotkeyDispatcher(const HotkeyDispatcher&) = delete;
    HotkeyDispatcher& operator=(const HotkeyDispatcher&) = delete;

    void post(std::function<void()> callback) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(callback));
        }
        cv_.notify_one();
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }

    std::thread::id thread_id() const { return thread_.get_id(); }

private:
    void run() {
        for (;;) {
            std::function<void()> callback;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                callback = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                callback();
            } catch (...) {
                // A failing callback must not end the thread.
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kalamora
