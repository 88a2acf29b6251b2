// The command queue a facility's thread runs: order, many posting threads,
// and a close that drops late commands and releases their waiters.
#include "keyboard/command_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

namespace kalamora {
namespace {

// An owner thread that runs commands whenever woken, until told to close.
class Owner {
public:
    // The wake callback only sets a flag under mutex_ and signals; the commands themselves run on
    // thread_. The constructor yields until bound_ is set, which happens after bind_owner(), so a
    // test never gets an Owner whose queue has no bound thread yet.
    Owner()
        : queue_([this] {
              std::lock_guard<std::mutex> lock(mutex_);
              woken_ = true;
              cv_.notify_one();
          }) {
        thread_ = std::thread([this] {
            queue_.bind_owner();
            bound_.store(true);
            for (;;) {
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait(lock, [this] { return woken_ || closing_; });
                // Cleared before run_pending(), so a post that arrives while commands run sets it
                // again and the next wait returns at once. Clearing it afterwards could lose that
                // wake-up.
                woken_ = false;
                const bool closing = closing_;
                // Released before the commands run because the wake callback takes the same mutex;
                // a command that woke the queue from this thread would otherwise lock it twice.
                lock.unlock();
                queue_.run_pending();
                // Tested after run_pending(), so commands queued before end() still get a last run
                // before the queue closes.
                if (closing) break;
            }
            queue_.close();
        });
        while (!bound_.load()) std::this_thread::yield();
    }
    ~Owner() { end(); }
    // May be called twice: a test can call it early and the destructor calls it again. After the
    // first join the thread is no longer joinable, so the second call only sets the flag again.
    void end() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
            cv_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
    }
    CommandQueue& queue() { return queue_; }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false, closing_ = false;
    std::atomic<bool> bound_{false};
    // Declared after the mutex, condition variable and flags its callback uses, so they are built
    // before it and destroyed after it.
    CommandQueue queue_;
    std::thread thread_;
};

TEST(CommandQueue, RunsCommandsInTheOrderPosted) {
    Owner owner;
    std::vector<int> ran;  // only the owner thread writes it
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(owner.queue().post([&ran, i] { ran.push_back(i); }));
    // The empty command is a barrier: it queues behind the 100 posts, so once it returns they have
    // all run and ran can be read from this thread.
    ASSERT_TRUE(owner.queue().run_and_wait([] {}));
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

TEST(CommandQueue, KeepsEachPostersOrderAcrossManyThreads) {
    Owner owner;
    constexpr int threads = 4, each = 200;
    std::vector<std::vector<int>> ran(threads);
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                owner.queue().post([&ran, t, i] { ran[static_cast<std::size_t>(t)].push_back(i); });
            // Each poster waits behind its own 200 commands, so joining the posters also means all
            // 800 have run.
            owner.queue().run_and_wait([] {});
        });
    }
    for (auto& p : posters) p.join();
    for (int t = 0; t < threads; ++t) {
        const auto& got = ran[static_cast<std::size_t>(t)];
        ASSERT_EQ(got.size(), static_cast<std::size_t>(each)) << "thread " << t;
        for (int i = 0; i < each; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
    }
}

TEST(CommandQueue, RunAndWaitOnTheOwnerRunsAtOnce) {
    Owner owner;
    bool inner = false;
    ASSERT_TRUE(owner.queue().run_and_wait([&] {
        // Waiting here on the owner for a posted command would never return.
        EXPECT_TRUE(owner.queue().run_and_wait([&] { inner = true; }));
    }));
    EXPECT_TRUE(inner);
}

TEST(CommandQueue, AfterCloseLateCommandsAreDroppedAndWaitersReleased) {
    Owner owner;
    // Joins the owner thread, which closes the queue on its way out, while the Owner object still
    // keeps the queue alive for the calls below.
    owner.end();
    EXPECT_TRUE(owner.queue().closed());
    bool ran = false;
    EXPECT_FALSE(owner.queue().post([&] { ran = true; }));
    EXPECT_FALSE(owner.queue().run_and_wait([&] { ran = true; }));  // returns, unrun
    EXPECT_FALSE(ran);
}

TEST(CommandQueue, CloseReleasesAWaiterWhoseCommandWasPending) {
    // No owner runs anything: only close() can release the waiter.
    std::atomic<bool> pending{false};
    CommandQueue queue([&] { pending = true; });
    bool ran = false;
    // Starts at -1, which neither outcome stores, so 0 proves that run_and_wait returned false.
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = queue.run_and_wait([&] { ran = true; }) ? 1 : 0; });
    while (!pending) std::this_thread::yield();  // its command is queued
    queue.close();
    waiter.join();
    EXPECT_FALSE(ran);
    EXPECT_EQ(result.load(), 0);
}

}  // namespace
}  // namespace kalamora
