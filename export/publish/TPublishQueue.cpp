#include "export/publish/TPublishQueue.h"

#include <atomic>
#include <memory>

#include "platform/MessageLoop.h"

TPublishQueue::TPublishQueue(std::size_t limit) : limit_(limit), thread_([this] { Work(); }) {}

TPublishQueue::~TPublishQueue() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

bool TPublishQueue::Post(std::function<void()> job) {
    {
        std::lock_guard guard(lock_);
        if (stopping_ || jobs_.size() >= limit_) {
            ++refused_;
            return false;
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void TPublishQueue::Run(const std::function<void()>& job) {
    // Shared with the job, which may outlive a caller's pump only until the wait below ends.
    struct Done {
        std::mutex lock;  // guards ran between the thread and the waiting caller
        std::condition_variable cv;
        bool ran = false;
        std::atomic<bool> flag{false};
    };
    auto done = std::make_shared<Done>();
    {
        // Always on the thread, even when it is idle: a job run here could pump (an open waits
        // so), and a row job posted meanwhile would then run on the thread at the same time on
        // the same connection, or a nested full publication's job would wait behind this one.
        std::lock_guard guard(lock_);
        if (stopping_) return;
        jobs_.push_back([&job, done] {
            try {
                job();
            } catch (...) {
                // A job reports through what it captured; the thread goes on.
            }
            {
                std::lock_guard guard(done->lock);
                done->ran = true;
            }
            done->flag.store(true);
            done->cv.notify_all();
        });
    }
    wake_.notify_one();
    // The job's own time-outs end it; the pump's bound is only a turn of the loop below.
    while (!done->flag.load() && !ApplicationTerminated()) pumpFor(60000, [&] { return done->flag.load(); });
    std::unique_lock wait(done->lock);
    done->cv.wait(wait, [&] { return done->ran; });
}

void TPublishQueue::Drain() {
    Run([] {});
}

std::size_t TPublishQueue::Pending() const {
    std::lock_guard guard(lock_);
    return jobs_.size();
}

std::size_t TPublishQueue::Refused() const {
    std::lock_guard guard(lock_);
    return refused_;
}

void TPublishQueue::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (...) {
            // Jobs catch their own failures; one that slips through must not end the thread.
        }
    }
}
