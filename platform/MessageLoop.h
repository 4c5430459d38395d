#pragma once
// The program's window messages over Qt's event loop. Every object that receives
// messages (a window, a hidden helper window, a data module) is a MessageTarget with
// an integer handle; any thread may post to a handle, and every message is delivered
// on the user-interface thread (the thread of the QCoreApplication), so that handlers
// never need locks against each other.
//
// Handles count up from 1 and are never reused while the program runs, so a handle
// kept after its target was destroyed is simply unknown: posts to it fail and
// IsWindow answers false. Handles in increasing order are the targets' creation order.
//
// Payload ownership: a message may carry a pointer to a heap object in wParam or
// lParam. The poster owns it until the handler runs; from then on the handler owns
// it. A message that never reaches its handler (the post failed, the target was
// destroyed first, a coalescing post removed it) has its PayloadDeleter called
// instead, exactly once; a poster that gives no deleter must carry no owned payload.

#include <atomic>
#include <cstdint>
#include <functional>

using WindowHandle = std::intptr_t;  // 0 = no window
using MessageId = std::uint32_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// A request to close the window (its close question and final step follow); wParam, lParam 0.
constexpr MessageId WM_CLOSE = 0x0010;
// A command of a window's system menu: wParam is the item's command id, lParam 0.
constexpr MessageId WM_SYSCOMMAND = 0x0112;
// WM_SYSCOMMAND commands: minimise the window, close it, and the first of the six commands
// that a window's registry entry may carry hooks for (65002 to 65007).
constexpr WParam SC_MINIMIZE = 0xF020;
constexpr WParam SC_CLOSE = 0xF060;
constexpr WParam SC_FORMUSER = 65002;
// wParam is the timer's id, lParam 0.
constexpr MessageId WM_TIMER = 0x0113;
// First number of the program's private messages (platform/AppMessages.h).
constexpr MessageId WM_APP = 0x8000;

// Releases the payload of a message that was not delivered.
using PayloadDeleter = void (*)(WParam wParam, LParam lParam);

class MessageDispatcher;

class MessageTarget {
public:
    MessageTarget() = default;
    // Destroys the handle; a derived class whose handler uses its own members should
    // call DestroyHandle in its own destructor, before those members go.
    virtual ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    // Registers the target and answers its fresh handle (the existing one when it has
    // one). User-interface thread only: raises std::runtime_error elsewhere or when no
    // QCoreApplication exists.
    WindowHandle CreateHandle();
    // Unregisters the target: its queued messages are dropped (payloads freed, waiting
    // senders answered 0) and its timers stop. Nothing when it has no handle.
    void DestroyHandle();
    // 0 when the target has no handle; safe from any thread.
    WindowHandle Handle() const { return handle_.load(std::memory_order_acquire); }

protected:
    // Runs on the user-interface thread for every message delivered to the target;
    // messages it does not know answer 0.
    virtual LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) = 0;

private:
    friend class MessageDispatcher;
    std::atomic<WindowHandle> handle_{0};
};

// Whether handle belongs to a live target; any thread.
bool IsWindow(WindowHandle handle);

// Queues the message for the target; any thread. Messages are delivered in the order in
// which they were posted, except that a busy target's messages wait for it (see
// HandlerGuard). False for an unknown handle (the deleter has then already run).
bool PostMessage(WindowHandle handle, MessageId msg, WParam wParam, LParam lParam, PayloadDeleter deleter = nullptr);

// On the user-interface thread: calls the target's handler at once and answers its
// result (0 for an unknown handle). On any other thread: queues the message and waits
// for the handler's result; answers 0 when the target is unknown or destroyed before
// the message is handled, or when the program ends first (ApplicationTerminated).
LResult SendMessage(WindowHandle handle, MessageId msg, WParam wParam, LParam lParam);

// The coalescing post: removes up to maxRemove queued copies of msg to the target,
// oldest first and whatever their parameters (none when maxRemove is 0, all when it is
// negative), then posts the message. Answers the number removed (0 for an unknown
// handle). Queued SendMessage calls are never removed.
int PostCoalesced(WindowHandle handle, MessageId msg, WParam wParam, LParam lParam, int maxRemove = 1024,
                  PayloadDeleter deleter = nullptr);

// Posts the message to every live target in creation order; any thread. The parameters
// must not carry an owned payload. Answers the number of targets posted to.
int PostToAllWindows(MessageId msg, WParam wParam, LParam lParam);

// Starts (or, for an id already set on that target, restarts) a timer that delivers
// WM_TIMER with wParam id every ms milliseconds (at least 10). User-interface thread
// only; false elsewhere or for an unknown handle. A tick that finds the target busy
// (HandlerGuard) is skipped.
bool SetTimer(WindowHandle handle, WParam id, unsigned ms);
// False when that timer does not run. User-interface thread only.
bool KillTimer(WindowHandle handle, WParam id);

// Delivers what is queued now, once, without waiting. Nothing off the UI thread.
void ProcessMessages();

// Keeps the message loop running until done() answers true (true), ms milliseconds
// have passed or the program ends (false). done is asked first, then after every round
// of events and at least every 10 ms, so that it may also watch state that other
// threads change; an empty done waits out the time. Off the user-interface thread it
// only waits and asks done.
bool pumpFor(int ms, const std::function<bool()>& done);

// Set once at program end: every pump returns at once, threads waiting in SendMessage are
// released and every modal run (a window's own nested loop, as QDialog::exec runs one) ends:
// its window is rejected (closed when it has no reject), and so is any modal window shown
// later. Any thread. A modal run is otherwise an ordinary nested loop: posts, timers and the
// link's traffic go on inside it. Modal windows are watched from the first message target on.
void SetApplicationTerminated(bool terminated);
bool ApplicationTerminated();

// The application's message hook: sees each posted message (not the sends of other threads,
// nor timer ticks) on the user-interface thread before its target does, and answers whether it
// handled it; a handled message is not delivered (its payload deleter runs). It may run a
// nested loop. A hook that raises counts as not handling. An empty hook clears it. User-
// interface thread only. Setting a hook answers the one it replaces, so that the new one can hand
// on what it does not handle and put the earlier one back when it goes (hooks nest).
using ApplicationMessageHook = std::function<bool(WindowHandle target, MessageId msg, WParam wParam, LParam lParam)>;
ApplicationMessageHook SetApplicationMessageHook(ApplicationMessageHook hook);
bool ApplicationMessageHookSet();

// Held by a handler that pumps, so that the nested loop does not re-enter the same
// target: while any guard of a target lives, its queued messages (posted or sent from
// other threads) wait in order and are delivered after the last guard ends, before
// anything queued later; its timer ticks are skipped. A SendMessage on the user-
// interface thread is a direct call and is not held back. Nothing for an unknown handle.
class HandlerGuard {
public:
    explicit HandlerGuard(WindowHandle target);
    ~HandlerGuard();
    HandlerGuard(const HandlerGuard&) = delete;
    HandlerGuard& operator=(const HandlerGuard&) = delete;

private:
    WindowHandle target_;
};
