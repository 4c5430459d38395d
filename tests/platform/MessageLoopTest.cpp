/*
 * Exercises a window-message loop: posting, sending, timers, nested pumping and program end.
 * Posted messages run only while the test's thread pumps, so a test typically posts, pumps until a
 * condition holds and then inspects what its targets recorded. Handlers run on that same thread,
 * which lets the records be read without a lock; results from workers travel through atomics or
 * are read after a join. The terminated flag and the free counter are shared by all tests, so they
 * are reset where they matter.
 */
#include "platform/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

// WM_APP starts the range that Windows leaves to applications, so these numbers do not collide
// with system messages such as WM_TIMER.
constexpr MessageId kMsg = WM_APP + 1;
constexpr MessageId kOther = WM_APP + 2;

struct Got {
    MessageId msg;
    WParam wParam;
    LParam lParam;
    std::thread::id thread;
};

// Records every message it handles; onMessage, when set, answers it.
class Recorder : public MessageTarget {
public:
    Recorder() { CreateHandle(); }
    // The handle goes while the derived object is still whole, so no message can be dispatched to
    // a target whose handler is already destroyed.
    ~Recorder() override { DestroyHandle(); }

    std::size_t Count(MessageId msg) const {
        return std::count_if(got.begin(), got.end(), [msg](const Got& g) { return g.msg == msg; });
    }

    std::vector<Got> got;
    std::function<LResult(MessageId, WParam, LParam)> onMessage;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override {
        // Recording comes before the answer, so a message still counts when onMessage throws or
        // pumps a nested loop.
        got.push_back({msg, wParam, lParam, std::this_thread::get_id()});
        return onMessage ? onMessage(msg, wParam, lParam) : 0;
    }
};

class MessageLoop : public ::testing::Test {
protected:
    void SetUp() override { testsupport::CoreApp(); }
    // Program end is a process-wide flag. Left set, it would release the pumps of the next test
    // before their conditions were met.
    void TearDown() override { SetApplicationTerminated(false); }

    const std::thread::id uiThread_ = std::this_thread::get_id();
};

// A heap payload whose deleter counts the frees.
std::atomic<int> gFreed{0};
struct Payload {
    std::string text;
};
// Matches the cleanup signature that the post functions accept: wParam carries the pointer.
// Counting the calls lets a test prove that a payload was freed exactly once.
void FreePayload(WParam wParam, LParam) {
    delete reinterpret_cast<Payload*>(wParam);
    ++gFreed;
}
// The caller gives the payload away with the post. It is then freed by the handler that receives
// it or by FreePayload, even when the post is refused.
WParam NewPayload(const char* text) { return reinterpret_cast<WParam>(new Payload{text}); }

TEST_F(MessageLoop, PostsFromFourThreadsArriveOnTheLoopThreadInEachThreadsOrder) {
    Recorder r;
    const WindowHandle h = r.Handle();
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;  // the posters, racing each other and the loop
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([h, t, &failed] {
            for (int i = 0; i < kEach; ++i)
                if (!PostMessage(h, kMsg, t, i)) ++failed;
        });
    const bool all = pumpFor(20000, [&] { return r.got.size() == kThreads * kEach; });
    // Joining before the assertion matters: a failed ASSERT returns at once, and destroying a
    // thread that is still joinable ends the program.
    for (auto& t : threads) t.join();
    ASSERT_TRUE(all);
    EXPECT_EQ(failed.load(), 0);
    // Holds the number expected next from each thread. Messages of different threads may
    // interleave freely, but each thread's own must arrive as 0, 1, 2 and so on.
    std::vector<LParam> next(kThreads, 0);
    for (const Got& g : r.got) {
        EXPECT_EQ(g.thread, uiThread_);
        // Stops the test before a wrong thread number could index past the end of next.
        ASSERT_LT(g.wParam, static_cast<WParam>(kThreads));
        EXPECT_EQ(g.lParam, next[g.wParam]++) << "thread " << g.wParam;
    }
}

TEST_F(MessageLoop, CoalescingPostRemovesQueuedCopiesOldestFirst) {
    struct Case {
        int maxRemove;
        int removed;
        std::string delivered;  // wParam of each kMsg, "o" for the other message
    };
    // The queue holds 1, 2, 3, o when 9 is posted. A limit of 2 removes 1 and 2 and leaves "3o9",
    // 0 removes nothing, and -1 works as no limit, just like a limit above the number queued.
    const Case cases[] = {
        {1024, 3, "o9"},
        {-1, 3, "o9"},
        {2, 2, "3o9"},
        {0, 0, "123o9"},
    };
    for (const Case& c : cases) {
        Recorder r, bystander;
        for (WParam w = 1; w <= 3; ++w) PostMessage(r.Handle(), kMsg, w, 0);
        PostMessage(r.Handle(), kOther, 0, 0);
        // The same message waits for another target, which shows that only copies for the named
        // handle are removed.
        PostMessage(bystander.Handle(), kMsg, 1, 0);
        EXPECT_EQ(PostCoalesced(r.Handle(), kMsg, 9, 0, c.maxRemove), c.removed) << c.maxRemove;
        // The count is tested first because back() on an empty vector is undefined. The 9 was
        // posted last, so seeing it means the earlier messages had their turn.
        ASSERT_TRUE(pumpFor(10000, [&] { return r.Count(kMsg) > 0 && r.got.back().wParam == 9; }));
        ProcessMessages();
        std::string delivered;
        for (const Got& g : r.got) delivered += g.msg == kOther ? std::string("o") : std::to_string(g.wParam);
        EXPECT_EQ(delivered, c.delivered) << c.maxRemove;
        EXPECT_EQ(bystander.Count(kMsg), 1u);
    }
}

TEST_F(MessageLoop, CoalescingPostLeavesOneCopyAfterManyRequests) {
    Recorder r;
    for (int i = 0; i < 100; ++i) PostCoalesced(r.Handle(), kMsg, 0, 0);
    // The condition waits for a second copy that must not come, so the pump runs its full 100 ms
    // and returns false.
    EXPECT_FALSE(pumpFor(100, [&] { return r.got.size() > 1; }));
    EXPECT_EQ(r.got.size(), 1u);
    EXPECT_EQ(PostCoalesced(0, kMsg, 0, 0), 0);
}

TEST_F(MessageLoop, PostToAllWindowsGoesInCreationOrderAndSkipsDestroyedOnes) {
    std::vector<int> order;
    class Named : public MessageTarget {
    public:
        Named(std::vector<int>& order, int n) : order_(order), n_(n) { CreateHandle(); }
        ~Named() override { DestroyHandle(); }

    protected:
        LResult HandleMessage(MessageId msg, WParam, LParam) override {
            if (msg == kMsg) order_.push_back(n_);
            return 0;
        }

    private:
        std::vector<int>& order_;
        int n_;
    };
    std::vector<std::unique_ptr<Named>> forms;
    for (int n = 1; n <= 5; ++n) forms.push_back(std::make_unique<Named>(order, n));
    const WindowHandle second = forms[1]->Handle();
    // One window goes together with its object, the other by DestroyHandle while its object lives
    // on. Both must be skipped, which leaves 1, 3 and 5.
    forms[1].reset();
    forms[3]->DestroyHandle();
    EXPECT_FALSE(IsWindow(second));
    EXPECT_FALSE(IsWindow(0));

    // The result is the number of windows posted to. An exact 3 also requires that no window from
    // elsewhere in the process is still alive here.
    EXPECT_EQ(PostToAllWindows(kMsg, 0, 0), 3);
    Named late(order, 6);  // created after the post: not reached
    ASSERT_TRUE(pumpFor(10000, [&] { return order.size() >= 3; }));
    ProcessMessages();
    EXPECT_EQ(order, (std::vector<int>{1, 3, 5}));
    // Handles are never reused, so a stale one stays unknown.
    EXPECT_GT(late.Handle(), forms[4]->Handle());
    EXPECT_FALSE(PostMessage(second, kMsg, 0, 0));
}

TEST_F(MessageLoop, SendMessageAnswersTheHandlersResult) {
    Recorder r;
    // The answer depends on both parameters: 5 and 1 give 11 for the direct call, 21 and 0 give 42
    // for the worker.
    r.onMessage = [](MessageId, WParam w, LParam l) { return static_cast<LResult>(w) * 2 + l; };
    // On the loop thread it is a direct call.
    EXPECT_EQ(SendMessage(r.Handle(), kMsg, 5, 1), 11);
    ASSERT_EQ(r.got.size(), 1u);

    std::atomic<LResult> result{-1};
    std::atomic<bool> finished{false};
    std::thread sender([&] {  // a worker asking the UI thread's handler
        result = SendMessage(r.Handle(), kMsg, 21, 0);
        finished = true;
    });
    // The worker's send blocks until this thread runs the handler, so the loop has to be pumped
    // here; joining first would deadlock.
    const bool answered = pumpFor(10000, [&] { return finished.load(); });
    sender.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(result.load(), 42);
    ASSERT_EQ(r.got.size(), 2u);
    EXPECT_EQ(r.got[1].thread, uiThread_);
    EXPECT_EQ(SendMessage(0, kMsg, 0, 0), 0);
}

TEST_F(MessageLoop, SendMessageToATargetDestroyedFirstAnswersZero) {
    auto victim = std::make_unique<Recorder>();
    // An answer of 7 would mean that the handler ran after all, so it can be told apart from the
    // expected 0.
    victim->onMessage = [](MessageId, WParam, LParam) { return 7; };
    Recorder killer;
    killer.onMessage = [&](MessageId, WParam, LParam) {
        victim.reset();
        return 0;
    };
    const WindowHandle v = victim->Handle();
    std::atomic<LResult> result{-1};
    std::atomic<bool> finished{false};
    std::thread sender([&] {                       // asks a target that the loop destroys first
        // The loop may destroy the victim before the send starts or while it waits in the queue.
        // The sender must get 0 in either case and must not hang.
        PostMessage(killer.Handle(), kMsg, 0, 0);  // delivered before the send below
        result = SendMessage(v, kMsg, 0, 0);
        finished = true;
    });
    const bool answered = pumpFor(10000, [&] { return finished.load(); });
    sender.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(victim, nullptr);
}

TEST_F(MessageLoop, PumpForReturnsOnItsPredicate) {
    Recorder r;
    bool seen = false;
    r.onMessage = [&](MessageId, WParam, LParam) {
        seen = true;
        return 0;
    };
    PostMessage(r.Handle(), kMsg, 0, 0);
    EXPECT_TRUE(pumpFor(10000, [&] { return seen; }));
    // A predicate already true answers without waiting, even at program end.
    SetApplicationTerminated(true);
    EXPECT_TRUE(pumpFor(10000, [] { return true; }));
}

TEST_F(MessageLoop, PumpForReturnsFalseOnItsTimeOut) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pumpFor(50, [] { return false; }));
    // With no time and no predicate the call has nothing to wait for and reports false.
    EXPECT_FALSE(pumpFor(0, nullptr));
    // The bound is far above 50 ms, so a slow machine passes and only a pump that ignores its
    // time-out fails.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(MessageLoop, PumpForSeesAPredicateThatAnotherThreadSatisfies) {
    std::atomic<bool> flag{false};
    std::thread setter([&] { flag = true; });  // changes state without posting anything
    // No message announces the change, so the pump has to check its predicate again from time to
    // time and not only after a delivery.
    const bool seen = pumpFor(20000, [&] { return flag.load(); });
    setter.join();
    EXPECT_TRUE(seen);
}

TEST_F(MessageLoop, ProgramEndReleasesPumpsAndWaitingSenders) {
    Recorder r;
    const auto start = std::chrono::steady_clock::now();
    std::thread ender([] { SetApplicationTerminated(true); });  // program end signalled off the loop
    // The predicate can't become true, so returning well before the 60 seconds are over shows that
    // program end released the pump.
    EXPECT_FALSE(pumpFor(60000, [] { return false; }));
    ender.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    // A sender whose target's loop never runs again gives up at program end.
    SetApplicationTerminated(false);
    std::atomic<LResult> result{-1};
    std::thread sender([&] { result = SendMessage(r.Handle(), kMsg, 0, 0); });  // waits on a loop that never runs
    // Nobody pumps here, so only the flag can free the sender. It may be set before or after the
    // send begins, and the answer is 0 both ways.
    SetApplicationTerminated(true);
    sender.join();
    EXPECT_EQ(result.load(), 0);
}

TEST_F(MessageLoop, GuardedHandlerIsNotReenteredByItsOwnPump) {
    Recorder a, b;
    int depth = 0, maxDepth = 0;
    a.onMessage = [&](MessageId, WParam w, LParam) {
        // Marks a as busy until the handler returns, which makes the nested pump hold back a's
        // messages.
        HandlerGuard busy(a.Handle());
        maxDepth = std::max(maxDepth, ++depth);
        if (w == 1) {
            // This is posted ahead of b's message, so if b's arrives and this one does not, it was
            // held and not merely late. It is delivered once the guard is gone, and the depth
            // stays at 1.
            PostMessage(a.Handle(), kMsg, 2, 0);
            PostMessage(b.Handle(), kMsg, 0, 0);
            // The nested loop runs b's message but holds a's back.
            EXPECT_TRUE(pumpFor(10000, [&] { return b.got.size() == 1; }));
            EXPECT_EQ(a.got.size(), 1u);
        }
        --depth;
        return 0;
    };
    PostMessage(a.Handle(), kMsg, 1, 0);
    ASSERT_TRUE(pumpFor(10000, [&] { return a.got.size() == 2; }));
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(a.got[1].wParam, 2u);
}

TEST_F(MessageLoop, BusyTargetKeepsItsMessagesInOrderAndSkipsItsTimer) {
    Recorder r;
    {
        // The guard works outside a handler too: the target counts as busy for as long as this
        // scope lasts.
        HandlerGuard busy(r.Handle());
        for (WParam w = 1; w <= 3; ++w) PostMessage(r.Handle(), kMsg, w, 0);
        PostMessage(r.Handle(), kOther, 0, 0);
        PostMessage(r.Handle(), kOther, 1, 0);
        // With an interval of 10 ms several ticks fall due during the 100 ms pump. The final count
        // of four messages shows that none was saved up for later.
        ASSERT_TRUE(SetTimer(r.Handle(), 1, 10));
        EXPECT_FALSE(pumpFor(100, [&] { return !r.got.empty(); }));
        // Held copies are still queued copies for the coalescing post.
        EXPECT_EQ(PostCoalesced(r.Handle(), kOther, 2, 0), 2);
        // Stopped while the target is still busy, so no tick can slip in among the messages
        // counted below.
        ASSERT_TRUE(KillTimer(r.Handle(), 1));
    }
    // Expected are 1, 2 and 3 in posting order and then the single kOther with 2, which replaced
    // the copies 0 and 1.
    ASSERT_TRUE(pumpFor(10000, [&] { return r.got.size() == 4; }));
    ProcessMessages();
    ASSERT_EQ(r.got.size(), 4u);
    for (WParam w = 1; w <= 3; ++w) EXPECT_EQ(r.got[w - 1].wParam, w);
    EXPECT_EQ(r.got[3].msg, kOther);
    EXPECT_EQ(r.got[3].wParam, 2u);
}

TEST_F(MessageLoop, MessagesThatNeverReachTheirHandlerFreeTheirPayloads) {
    gFreed = 0;
    auto doomed = std::make_unique<Recorder>();
    const WindowHandle stale = doomed->Handle();
    ASSERT_TRUE(PostMessage(stale, kMsg, NewPayload("a"), 0, FreePayload));
    ASSERT_TRUE(PostMessage(stale, kMsg, NewPayload("b"), 0, FreePayload));
    // Destroying the target drops both waiting messages and frees their payloads, so the counter
    // goes to 2. The refused post that follows frees its own and makes it 3.
    doomed.reset();
    EXPECT_EQ(gFreed.load(), 2);
    EXPECT_FALSE(PostMessage(stale, kMsg, NewPayload("c"), 0, FreePayload));
    EXPECT_EQ(gFreed.load(), 3);

    // Held back by a busy target, then the target goes.
    doomed = std::make_unique<Recorder>();
    {
        HandlerGuard busy(doomed->Handle());
        PostMessage(doomed->Handle(), kMsg, NewPayload("held"), 0, FreePayload);
        // Pumping gives the loop the chance to take the message up and hold it back, so the
        // payload is freed from there when the target goes.
        EXPECT_FALSE(pumpFor(50, nullptr));
        // The target goes while its guard is still in scope, so the guard has to cope with a
        // handle that no longer exists.
        doomed.reset();
        EXPECT_EQ(gFreed.load(), 4);
    }

    // Copies removed by a coalescing post are freed; the delivered one is the handler's.
    Recorder r;
    std::vector<std::string> texts;
    r.onMessage = [&](MessageId, WParam w, LParam) {
        // The handler owns a delivered payload, and the unique_ptr deletes it without touching the
        // counter. That is why the count stays at 6 after "f" arrives, with only "d" and "e"
        // added.
        std::unique_ptr<Payload> owned(reinterpret_cast<Payload*>(w));
        texts.push_back(owned->text);
        return 0;
    };
    PostMessage(r.Handle(), kMsg, NewPayload("d"), 0, FreePayload);
    PostMessage(r.Handle(), kMsg, NewPayload("e"), 0, FreePayload);
    EXPECT_EQ(PostCoalesced(r.Handle(), kMsg, NewPayload("f"), 0, 1024, FreePayload), 2);
    EXPECT_EQ(gFreed.load(), 6);
    ASSERT_TRUE(pumpFor(10000, [&] { return !texts.empty(); }));
    EXPECT_EQ(texts, std::vector<std::string>{"f"});
    EXPECT_EQ(gFreed.load(), 6);
}

TEST_F(MessageLoop, TimersFireOnTheLoopThreadAndStop) {
    Recorder r;
    const WindowHandle h = r.Handle();
    ASSERT_TRUE(SetTimer(h, 7, 10));
    ASSERT_TRUE(pumpFor(10000, [&] { return r.Count(WM_TIMER) >= 3; }));
    for (const Got& g : r.got) {
        EXPECT_EQ(g.wParam, 7u);
        EXPECT_EQ(g.lParam, 0);
        EXPECT_EQ(g.thread, uiThread_);
    }
    EXPECT_TRUE(KillTimer(h, 7));
    EXPECT_FALSE(KillTimer(h, 7));
    const std::size_t ticks = r.Count(WM_TIMER);
    // Waits for many times the old interval, so that a tick left in the queue by the killed timer
    // would show up.
    EXPECT_FALSE(pumpFor(100, nullptr));
    EXPECT_EQ(r.Count(WM_TIMER), ticks);

    // Setting an id again restarts it with the new interval: one timer, no early tick.
    ASSERT_TRUE(SetTimer(h, 8, 10));
    // If the first timer survived, it would tick within the 100 ms below. The second KillTimer
    // returning false confirms that only one timer had this id.
    ASSERT_TRUE(SetTimer(h, 8, 600000));
    EXPECT_FALSE(pumpFor(100, [&] { return r.Count(WM_TIMER) > ticks; }));
    EXPECT_TRUE(KillTimer(h, 8));
    EXPECT_FALSE(KillTimer(h, 8));

    EXPECT_FALSE(SetTimer(0, 1, 10));
    bool offThread = true;
    // The immediate join makes the plain bool readable here without an atomic.
    std::thread([&] { offThread = SetTimer(h, 9, 10); }).join();  // a worker may not own timers
    EXPECT_FALSE(offThread);
}

TEST_F(MessageLoop, DestroyingATargetStopsItsTimers) {
    auto r = std::make_unique<Recorder>();
    const WindowHandle h = r->Handle();
    ASSERT_TRUE(SetTimer(h, 1, 10));
    r.reset();
    // The timer ended with its target, so there is nothing left to kill.
    EXPECT_FALSE(KillTimer(h, 1));
    EXPECT_FALSE(pumpFor(50, nullptr));  // a late tick would reach a freed object under ASan
}

TEST_F(MessageLoop, AFailingHandlerDoesNotStopTheLoop) {
    Recorder r;
    r.onMessage = [](MessageId, WParam w, LParam) -> LResult {
        if (w == 1) throw std::runtime_error("Test.Handler: сбой");
        return 5;
    };
    PostMessage(r.Handle(), kMsg, 1, 0);
    PostMessage(r.Handle(), kMsg, 2, 0);
    // The failed message counts as well because the recorder stores it before calling the handler;
    // the second one shows that the loop went on.
    ASSERT_TRUE(pumpFor(10000, [&] { return r.got.size() == 2; }));
    // An exception does not travel back to the sender, which gets 0 in place of a result.
    EXPECT_EQ(SendMessage(r.Handle(), kMsg, 1, 0), 0);
    EXPECT_EQ(SendMessage(r.Handle(), kMsg, 2, 0), 5);
}

TEST_F(MessageLoop, HandlesAreMadeOnTheLoopThreadOnly) {
    bool raised = false;
    std::thread([&] {  // a worker may not make windows
        // The exception has to be caught inside the worker, since one that leaves a thread's
        // function ends the program.
        try {
            Recorder r;
        } catch (const std::runtime_error&) {
            raised = true;
        }
    })
        .join();
    EXPECT_TRUE(raised);
}

}  // namespace

// The application's hook sees posted messages before their targets; what it handles is not
// delivered (its payload freed), a hook that raises handles nothing, and a cleared hook sees none.
TEST_F(MessageLoop, TheApplicationHookSeesPostsFirstAndMayHandleThem) {
    gFreed = 0;
    Recorder r;
    std::vector<std::pair<WindowHandle, MessageId>> seen;
    // Returning true keeps the message from its target. kMsg is therefore handled here and its
    // payload freed, while kOther raises and is delivered as if there were no hook.
    SetApplicationMessageHook([&](WindowHandle target, MessageId msg, WParam, LParam) {
        seen.push_back({target, msg});
        EXPECT_EQ(r.Count(msg), 0u);  // before the target
        if (msg == kOther) throw std::runtime_error("hook failed");
        return msg == kMsg;
    });
    EXPECT_TRUE(ApplicationMessageHookSet());
    ASSERT_TRUE(PostMessage(r.Handle(), kMsg, NewPayload("handled"), 0, FreePayload));
    ASSERT_TRUE(PostMessage(r.Handle(), kOther, 0, 0));
    ASSERT_TRUE(pumpFor(10000, [&] { return r.Count(kOther) == 1; }));
    EXPECT_EQ(seen, (std::vector<std::pair<WindowHandle, MessageId>>{{r.Handle(), kMsg}, {r.Handle(), kOther}}));
    EXPECT_EQ(r.Count(kMsg), 0u);
    EXPECT_EQ(gFreed.load(), 1);

    // An empty function removes the hook. It holds references to r and seen, so it must be gone
    // before they leave scope.
    SetApplicationMessageHook({});
    EXPECT_FALSE(ApplicationMessageHookSet());
    ASSERT_TRUE(PostMessage(r.Handle(), kMsg, 0, 0));
    ASSERT_TRUE(pumpFor(10000, [&] { return r.Count(kMsg) == 1; }));
    // Still the two entries from before: the last post reached its target without passing through
    // the hook.
    EXPECT_EQ(seen.size(), 2u);
}
