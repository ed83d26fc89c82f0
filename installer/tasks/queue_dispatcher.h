#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "installer/tasks/dispatcher.h"

// A window's thread without a window: the thread that made the dispatcher. Workers' synchronize
// calls queue up and wait until that thread pumps them, as SendMessage waits for the window's
// message loop. The unattended mode runs the wizard on one; so do the tests.
class QueueDispatcher : public Dispatcher {
public:
    QueueDispatcher() : windowThread_(std::this_thread::get_id()) {}

    void synchronize(const std::function<void()>& call) override {
        if (onWindowThread()) {
            call();
            return;
        }
        auto item = std::make_shared<Item>();
        item->call = call;
        std::unique_lock lock(mutex_);
        queue_.push_back(item);
        changed_.notify_all();
        changed_.wait(lock, [&] { return item->done; });
    }

    void serveUntil(const std::function<bool()>& finished) override {
        pumpUntil(finished, std::chrono::hours(1));
    }

    // Runs queued calls on this thread until done() is true; false when the real-time limit ran
    // out first (a test that would otherwise hang).
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (done()) {
                return true;
            }
            std::shared_ptr<Item> item;
            {
                std::unique_lock lock(mutex_);
                // The task's state changes without a notification here: look again shortly.
                changed_.wait_for(lock, std::chrono::milliseconds(2),
                                  [&] { return !queue_.empty(); });
                if (!queue_.empty()) {
                    item = queue_.front();
                    queue_.pop_front();
                }
            }
            if (item) {
                ++pumped_;
                item->call();
                std::lock_guard lock(mutex_);
                item->done = true;
                changed_.notify_all();
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return done();
            }
        }
    }

    bool onWindowThread() const { return std::this_thread::get_id() == windowThread_; }
    // How many calls the pump has run.
    int pumped() const { return pumped_; }

private:
    struct Item {
        std::function<void()> call;
        bool done = false;
    };

    const std::thread::id windowThread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Item>> queue_;
    int pumped_ = 0;
};
