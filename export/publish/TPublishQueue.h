#pragma once
// The publisher's thread: the one thread that uses the publication's database connection. It
// runs the jobs handed to it one at a time in the order given, so the database sees the row
// changes in the order the trading messages made them. A row's job is queued and not waited for
// (the trading-message handler goes on at once); a full publication's steps are waited for while
// the user-interface thread pumps. The queue holds at most a set number of jobs: a job beyond it
// is refused, and the caller counts it.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TPublishQueue {
public:
    explicit TPublishQueue(std::size_t limit);
    // Jobs not begun are dropped; the one running ends first (its statement is bounded by the
    // connection's time-outs).
    ~TPublishQueue();
    TPublishQueue(const TPublishQueue&) = delete;
    TPublishQueue& operator=(const TPublishQueue&) = delete;

    // Queues a job; false, the job dropped, when the queue is full. Any thread.
    bool Post(std::function<void()> job);
    // Queues job behind the others and returns once the thread has run it, pumping the message
    // loop meanwhile on the user-interface thread (only waiting on another). The limit does not
    // apply. At program end the pump stops and the wait goes on without it: the job reads the
    // caller's objects.
    void Run(const std::function<void()>& job);
    // Returns once every job queued before the call has run.
    void Drain();
    // Jobs queued and not begun.
    std::size_t Pending() const;
    // Jobs dropped so far as the limit refused them.
    std::size_t Refused() const;

private:
    void Work();

    const std::size_t limit_;
    mutable std::mutex lock_;       // guards jobs_, stopping_, refused_ between the posters and the thread
    std::condition_variable wake_;  // the thread waits here for a job or the end
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::size_t refused_ = 0;
    std::thread thread_;  // runs Work until stopping_
};
