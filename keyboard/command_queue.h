#pragma once
// Commands for a facility's own thread: posted from any thread, run in order
// on the owner thread; once the owner closes the queue, late commands are
// dropped and whoever waits on one is released.
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kalamora {

class CommandQueue {
public:
    using Command = std::function<void()>;

    // wake tells the owner thread that there is something to run; called
    // from the posting thread, without the queue's lock.
    explicit CommandQueue(std::function<void()> wake = {}) : wake_(std::move(wake)) {}
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Any thread. False when the queue is closed and fn was dropped.
    bool post(Command fn);
    // Any thread: runs fn on the owner and waits for it (at once, on the
    // owner itself). False when it was dropped, unrun, by a close.
    bool run_and_wait(const Command& fn);

    // Owner thread: makes the calling thread the owner.
    void bind_owner() { owner_ = std::this_thread::get_id(); }
    bool on_owner() const { return std::this_thread::get_id() == owner_; }
    // Owner thread: runs every command posted so far, in order.
    void run_pending();
    // Owner thread, as it ends: drops what is pending and all that comes later.
    void close();
    bool closed() const;

private:
    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::deque<Command> commands_;
    bool closed_ = false;
    std::atomic<std::thread::id> owner_{};
};

}  // namespace kalamora
