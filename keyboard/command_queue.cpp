// Commands posted from any thread, run in order on the owner thread.
#include "keyboard/command_queue.h"

#include <future>
#include <memory>

namespace kalamora {

bool CommandQueue::post(Command fn) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return false;  // fn goes here, outside the lock
        commands_.push_back(std::move(fn));
    }
    if (wake_) wake_();
    return true;
}

bool CommandQueue::run_and_wait(const Command& fn) {
    if (on_owner()) {
        fn();
        return true;
    }
    // The promise lives in the command: a command dropped unrun breaks it,
    // which releases the wait below.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    if (!post([&fn, done] {
            fn();
            done->set_value();
        })) {
        return false;
    }
    done.reset();
    finished.wait();
    try {
        finished.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

void CommandQueue::run_pending() {
    std::deque<Command> todo;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        todo.swap(commands_);
    }
    for (auto& fn : todo) fn();
}

void CommandQueue::close() {
    std::deque<Command> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        dropped.swap(commands_);
    }
}  // dropped commands go here, releasing their waiters

bool CommandQueue::closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

}  // namespace kalamora
