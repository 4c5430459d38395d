#include "platform/MessageLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The answer of a SendMessage from another thread; its fields are guarded by State::sendLock.
struct SendSlot {
    bool done = false;
    LResult result = 0;
};

struct Entry {
    WindowHandle target = 0;
    MessageId msg = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    PayloadDeleter deleter = nullptr;
    std::shared_ptr<SendSlot> send;  // set for a SendMessage from another thread
    bool parked = false;             // in its target's parked list instead of the queue
};
// A list, so that coalescing and destroyed targets take entries from the middle in O(1)
// and parked entries move between lists without invalidating the index.
using Queue = std::list<Entry>;

// The message number; sent messages get bit 32 as well, so that coalescing never finds them.
using IndexKey = std::uint64_t;
IndexKey KeyOf(const Entry& e) { return e.msg | (e.send ? (IndexKey{1} << 32) : 0); }

struct TargetRecord {
    MessageTarget* receiver = nullptr;
    int busy = 0;  // live HandlerGuards
    Queue parked;  // messages that found the target busy, in order
    // Every queued or parked entry of the target by key, oldest first.
    std::unordered_map<IndexKey, std::deque<Queue::iterator>> index;
};

struct State {
    // Guards targets, order, queue, lastHandle and every record: posts, look-ups and
    // handle changes come from any thread; held only for O(1) bookkeeping, never over a
    // handler or a deleter.
    std::mutex lock;
    std::unordered_map<WindowHandle, TargetRecord> targets;
    std::vector<WindowHandle> order;  // live handles in creation order
    Queue queue;                      // deliverable messages of every target in post order
    WindowHandle lastHandle = 0;

    std::mutex sendLock;  // guards every SendSlot; paired with sendDone
    // Wakes threads waiting in SendMessage: signalled when an answer is set or the program ends.
    std::condition_variable sendDone;

    std::atomic<MessageDispatcher*> dispatcher{nullptr};  // made on the UI thread with the first handle
    std::atomic<bool> terminated{false};
    // Counts the wake events posted. Qt's own hand-over of a posted event to the UI thread is
    // invisible to the thread sanitizer (Qt is not built with it), so the poster releases this
    // counter after making the event and the UI thread acquires it before reading the event.
    std::atomic<std::uint64_t> wakes{0};
};

// Never freed: targets that live until exit still reach it from their destructors.
State& S() {
    static State* state = new State;
    return *state;
}

// One Qt event of this type is posted per queued message; each delivers the oldest
// queued message, so there are never fewer events than messages. An event whose
// message was removed meanwhile finds the queue empty or delivers a later one early,
// which keeps the order; an idle loop holds no events at all.
QEvent::Type DeliverEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Windows timers run at least this often apart.
constexpr unsigned kMinTimerMs = 10;
// How often pumpFor asks its predicate when no event comes.
constexpr std::chrono::milliseconds kRecheck{10};

bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void Wake(std::size_t events);

void Append(TargetRecord& rec, Entry entry) {
    State& s = S();
    s.queue.push_back(std::move(entry));
    const auto it = std::prev(s.queue.end());
    rec.index[KeyOf(*it)].push_back(it);
}

// Moves the entry out of whichever list holds it; the caller keeps the index right.
void Take(TargetRecord& rec, Queue::iterator it, std::vector<Entry>& out) {
    Queue& from = it->parked ? rec.parked : S().queue;
    out.push_back(std::move(*it));
    from.erase(it);
}

void Complete(const std::shared_ptr<SendSlot>& slot, LResult result) {
    State& s = S();
    {
        std::lock_guard<std::mutex> g(s.sendLock);
        slot->done = true;
        slot->result = result;
    }
    s.sendDone.notify_all();
}

void RunDeleter(PayloadDeleter deleter, WParam wParam, LParam lParam) {
    if (!deleter) return;
    try {
        deleter(wParam, lParam);
    } catch (...) {
        // A deleter that fails has nothing left to report to: the message is gone either way.
    }
}

// Messages that will never reach their handler: payloads freed, waiting senders answered 0.
void Drop(std::vector<Entry>& entries) {
    for (Entry& e : entries) {
        if (e.send)
            Complete(e.send, 0);
        else
            RunDeleter(e.deleter, e.wParam, e.lParam);
    }
}

void Report(WindowHandle target, MessageId msg, const char* text) {
    std::fprintf(stderr, "MessageDispatcher.Deliver: сообщение 0x%04X окну %lld: %s\n", static_cast<unsigned>(msg),
                 static_cast<long long>(target), text);
}

}  // namespace

// Lives on the user-interface thread and turns Qt's events into message deliveries.
class MessageDispatcher : public QObject {
public:
    // A handler's failure is reported and answers 0: it must not unwind through Qt's loop.
    static LResult Call(MessageTarget* receiver, WindowHandle target, MessageId msg, WParam wParam, LParam lParam) {
        try {
            return receiver->HandleMessage(msg, wParam, lParam);
        } catch (const std::exception& ex) {
            Report(target, msg, ex.what());
        } catch (...) {
            Report(target, msg, "неизвестная ошибка");
        }
        return 0;
    }

    bool StartTimer(WindowHandle target, WParam id, unsigned ms) {
        StopTimer(target, id);
        const int qtId = startTimer(std::chrono::milliseconds(std::clamp<unsigned>(ms, kMinTimerMs, INT_MAX)));
        if (qtId == 0) return false;
        timers_[{target, id}] = qtId;
        timerKeys_[qtId] = {target, id};
        return true;
    }

    bool StopTimer(WindowHandle target, WParam id) {
        const auto it = timers_.find({target, id});
        if (it == timers_.end()) return false;
        killTimer(it->second);
        timerKeys_.erase(it->second);
        timers_.erase(it);
        return true;
    }

    ApplicationMessageHook SetHook(ApplicationMessageHook hook) { return std::exchange(hook_, std::move(hook)); }
    bool HasHook() const { return static_cast<bool>(hook_); }

    // Ends every modal run still open: rejecting (or closing) its window ends its nested loop.
    void EndModalRuns() {
        for (const QPointer<QObject>& window : modals_)
            if (window && window->property("visible").toBool()) EndModalRun(window);
    }

    void StopTimersOf(WindowHandle target) {
        auto it = timers_.lower_bound({target, 0});
        while (it != timers_.end() && it->first.first == target) {
            killTimer(it->second);
            timerKeys_.erase(it->second);
            it = timers_.erase(it);
        }
    }

protected:
    // Watches the application's events for modal windows being shown: the widget layer is
    // above this one, so a modal window is known by its "modal" property alone.
    // Widgets live on this thread; an event for another object may come from any thread, and
    // is not read here.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched->isWidgetType() && e->type() == QEvent::Show && watched->property("modal").toBool()) {
            modals_.erase(
                std::remove_if(modals_.begin(), modals_.end(),
                               [](const QPointer<QObject>& w) { return !w || !w->property("visible").toBool(); }),
                modals_.end());
            modals_.emplace_back(watched);
            if (ApplicationTerminated()) EndModalRun(watched);
        }
        return false;
    }

    bool event(QEvent* e) override {
        S().wakes.load(std::memory_order_acquire);  // the event may have been made on another thread
        if (e->type() != DeliverEventType()) return QObject::event(e);
        DeliverOldest();
        return true;
    }

    void timerEvent(QTimerEvent* e) override {
        const auto key = timerKeys_.find(e->timerId());
        if (key == timerKeys_.end()) return;
        const auto [target, id] = key->second;
        MessageTarget* receiver = nullptr;
        bool busy = false;
        {
            State& s = S();
            std::lock_guard<std::mutex> g(s.lock);
            const auto rec = s.targets.find(target);
            if (rec != s.targets.end()) {
                receiver = rec->second.receiver;
                busy = rec->second.busy > 0;
            }
        }
        if (!receiver) {
            StopTimer(target, id);  // the target was destroyed on another thread
            return;
        }
        if (!busy) Call(receiver, target, WM_TIMER, id, 0);
    }

private:
    // Queued, so that it runs inside the window's own loop once that loop has started.
    static void EndModalRun(QObject* window) {
        const bool dialog = window->metaObject()->indexOfSlot("reject()") >= 0;
        QMetaObject::invokeMethod(window, dialog ? "reject" : "close", Qt::QueuedConnection);
    }

    void DeliverOldest() {
        State& s = S();
        Entry entry;
        MessageTarget* receiver = nullptr;
        {
            std::lock_guard<std::mutex> g(s.lock);
            if (s.queue.empty()) return;
            const auto it = s.queue.begin();
            TargetRecord& rec = s.targets.at(it->target);
            if (rec.busy > 0) {
                // Its event is spent here; the guard's end posts one again.
                it->parked = true;
                rec.parked.splice(rec.parked.end(), s.queue, it);
                return;
            }
            const IndexKey key = KeyOf(*it);
            auto& pending = rec.index.at(key);
            pending.pop_front();  // the oldest of its key, since the queue is in post order
            if (pending.empty()) rec.index.erase(key);
            entry = std::move(*it);
            s.queue.erase(it);
            receiver = rec.receiver;
        }
        if (!entry.send && hook_) {
            // A copy: the hook may run a nested loop in which the hook is replaced or cleared.
            const ApplicationMessageHook hook = hook_;
            bool handled = false;
            try {
                handled = hook(entry.target, entry.msg, entry.wParam, entry.lParam);
            } catch (...) {
                handled = false;  // a failing hook leaves the message to its target
            }
            if (handled) {
                RunDeleter(entry.deleter, entry.wParam, entry.lParam);
                return;
            }
            // The target may have gone while the hook ran.
            std::lock_guard<std::mutex> g(s.lock);
            const auto rec = s.targets.find(entry.target);
            receiver = rec != s.targets.end() ? rec->second.receiver : nullptr;
        }
        if (!receiver) {
            RunDeleter(entry.deleter, entry.wParam, entry.lParam);
            return;
        }
        const LResult result = Call(receiver, entry.target, entry.msg, entry.wParam, entry.lParam);
        if (entry.send) Complete(entry.send, result);
    }

    // User-interface thread only, like Qt's own timers.
    std::map<std::pair<WindowHandle, WParam>, int> timers_;               // (target, id) -> Qt timer
    std::unordered_map<int, std::pair<WindowHandle, WParam>> timerKeys_;  // Qt timer -> (target, id)
    ApplicationMessageHook hook_;
    std::vector<QPointer<QObject>> modals_;  // modal windows shown, the closed ones pruned at each show
};

namespace {

// User-interface thread only: made once, with the first handle or hook.
MessageDispatcher* EnsureDispatcher() {
    State& s = S();
    if (!s.dispatcher.load()) {
        auto* d = new MessageDispatcher;
        QCoreApplication::instance()->installEventFilter(d);
        s.dispatcher.store(d);
    }
    return s.dispatcher.load();
}

void Wake(std::size_t events) {
    MessageDispatcher* d = S().dispatcher.load();
    if (!d) return;
    for (std::size_t i = 0; i < events; ++i) {
        auto* event = new QEvent(DeliverEventType());
        S().wakes.fetch_add(1, std::memory_order_release);
        QCoreApplication::postEvent(d, event);
    }
}

}  // namespace

MessageTarget::~MessageTarget() { DestroyHandle(); }

WindowHandle MessageTarget::CreateHandle() {
    if (const WindowHandle h = Handle()) return h;
    if (!QCoreApplication::instance())
        throw std::runtime_error("MessageTarget.CreateHandle: приложение Qt ещё не создано");
    if (!OnUiThread())
        throw std::runtime_error("MessageTarget.CreateHandle: окно можно создать только в потоке интерфейса");
    State& s = S();
    EnsureDispatcher();
    std::lock_guard<std::mutex> g(s.lock);
    const WindowHandle h = ++s.lastHandle;
    s.targets[h].receiver = this;
    s.order.push_back(h);
    handle_.store(h, std::memory_order_release);
    return h;
}

void MessageTarget::DestroyHandle() {
    const WindowHandle h = handle_.exchange(0);
    if (!h) return;
    State& s = S();
    std::vector<Entry> dropped;
    {
        std::lock_guard<std::mutex> g(s.lock);
        const auto rec = s.targets.find(h);
        if (rec != s.targets.end()) {
            for (auto& [key, entries] : rec->second.index)
                for (const auto it : entries) Take(rec->second, it, dropped);
            s.targets.erase(rec);
            s.order.erase(std::find(s.order.begin(), s.order.end(), h));
        }
    }
    // Off the UI thread the timers stop at their next tick, which finds no target.
    if (OnUiThread())
        if (MessageDispatcher* d = s.dispatcher.load()) d->StopTimersOf(h);
    Drop(dropped);
}

bool IsWindow(WindowHandle handle) {
    if (handle == 0) return false;
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    return s.targets.count(handle) != 0;
}

bool PostMessage(WindowHandle handle, MessageId msg, WParam wParam, LParam lParam, PayloadDeleter deleter) {
    State& s = S();
    bool posted = false;
    {
        std::lock_guard<std::mutex> g(s.lock);
        const auto rec = s.targets.find(handle);
        if (rec != s.targets.end()) {
            Append(rec->second, Entry{handle, msg, wParam, lParam, deleter, nullptr, false});
            posted = true;
        }
    }
    if (posted)
        Wake(1);
    else
        RunDeleter(deleter, wParam, lParam);
    return posted;
}

LResult SendMessage(WindowHandle handle, MessageId msg, WParam wParam, LParam lParam) {
    State& s = S();
    if (OnUiThread()) {
        MessageTarget* receiver = nullptr;
        {
            std::lock_guard<std::mutex> g(s.lock);
            const auto rec = s.targets.find(handle);
            if (rec != s.targets.end()) receiver = rec->second.receiver;
        }
        return receiver ? MessageDispatcher::Call(receiver, handle, msg, wParam, lParam) : 0;
    }
    const auto slot = std::make_shared<SendSlot>();
    {
        std::lock_guard<std::mutex> g(s.lock);
        const auto rec = s.targets.find(handle);
        if (rec == s.targets.end()) return 0;
        Append(rec->second, Entry{handle, msg, wParam, lParam, nullptr, slot, false});
    }
    Wake(1);
    std::unique_lock<std::mutex> g(s.sendLock);
    // Until the UI thread has handled or dropped the message, or the program ends.
    s.sendDone.wait(g, [&] { return slot->done || s.terminated.load(); });
    return slot->done ? slot->result : 0;
}

int PostCoalesced(WindowHandle handle, MessageId msg, WParam wParam, LParam lParam, int maxRemove,
                  PayloadDeleter deleter) {
    State& s = S();
    std::vector<Entry> removed;
    bool posted = false;
    {
        std::lock_guard<std::mutex> g(s.lock);
        const auto rec = s.targets.find(handle);
        if (rec != s.targets.end()) {
            TargetRecord& r = rec->second;
            const auto copies = r.index.find(IndexKey{msg});
            if (copies != r.index.end()) {
                auto& entries = copies->second;
                while (!entries.empty() && (maxRemove < 0 || static_cast<int>(removed.size()) < maxRemove)) {
                    Take(r, entries.front(), removed);
                    entries.pop_front();
                }
                if (entries.empty()) r.index.erase(copies);
            }
            Append(r, Entry{handle, msg, wParam, lParam, deleter, nullptr, false});
            posted = true;
        }
    }
    if (posted)
        Wake(1);
    else
        RunDeleter(deleter, wParam, lParam);
    Drop(removed);
    return static_cast<int>(removed.size());
}

int PostToAllWindows(MessageId msg, WParam wParam, LParam lParam) {
    State& s = S();
    std::size_t count = 0;
    {
        std::lock_guard<std::mutex> g(s.lock);
        for (const WindowHandle h : s.order)
            Append(s.targets.at(h), Entry{h, msg, wParam, lParam, nullptr, nullptr, false});
        count = s.order.size();
    }
    Wake(count);
    return static_cast<int>(count);
}

bool SetTimer(WindowHandle handle, WParam id, unsigned ms) {
    if (!OnUiThread() || !IsWindow(handle)) return false;
    return S().dispatcher.load()->StartTimer(handle, id, ms);
}

bool KillTimer(WindowHandle handle, WParam id) {
    if (!OnUiThread()) return false;
    MessageDispatcher* d = S().dispatcher.load();
    return d && d->StopTimer(handle, id);
}

void ProcessMessages() {
    if (OnUiThread()) QCoreApplication::processEvents();
}

bool pumpFor(int ms, const std::function<bool()>& done) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    const bool ui = OnUiThread();
    std::unique_ptr<QTimer> wake;  // ends each wait for events in time to ask done again
    for (;;) {
        if (done && done()) return true;
        if (ApplicationTerminated()) return false;
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        const auto step = std::min(std::chrono::ceil<std::chrono::milliseconds>(left), kRecheck);
        if (ui) {
            if (!wake) {
                wake = std::make_unique<QTimer>();
                wake->setSingleShot(true);
                wake->setTimerType(Qt::PreciseTimer);
            }
            wake->start(step);
            // Sleeps until an event comes; the wake timer bounds the sleep.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } else {
            std::this_thread::sleep_for(step);
        }
    }
}

void SetApplicationTerminated(bool terminated) {
    State& s = S();
    s.terminated.store(terminated);
    {
        // Taken so that a sender between its check and its wait cannot miss the signal.
        std::lock_guard<std::mutex> g(s.sendLock);
    }
    s.sendDone.notify_all();
    Wake(1);  // a pump waiting for events sees the flag at once
    if (MessageDispatcher* d = s.dispatcher.load(); d && terminated)
        QMetaObject::invokeMethod(
            d, [d] { d->EndModalRuns(); }, Qt::QueuedConnection);
}

ApplicationMessageHook SetApplicationMessageHook(ApplicationMessageHook hook) {
    if (!OnUiThread()) return {};
    return EnsureDispatcher()->SetHook(std::move(hook));
}

bool ApplicationMessageHookSet() {
    MessageDispatcher* d = S().dispatcher.load();
    return OnUiThread() && d && d->HasHook();
}

bool ApplicationTerminated() { return S().terminated.load(); }

HandlerGuard::HandlerGuard(WindowHandle target) : target_(0) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    const auto rec = s.targets.find(target);
    if (rec == s.targets.end()) return;
    ++rec->second.busy;
    target_ = target;
}

HandlerGuard::~HandlerGuard() {
    if (!target_) return;
    State& s = S();
    std::size_t released = 0;
    {
        std::lock_guard<std::mutex> g(s.lock);
        const auto rec = s.targets.find(target_);
        if (rec == s.targets.end()) return;  // destroyed meanwhile; its parked messages were dropped
        TargetRecord& r = rec->second;
        if (--r.busy > 0 || r.parked.empty()) return;
        // They were the oldest queued when parked, so they go first.
        for (Entry& e : r.parked) e.parked = false;
        released = r.parked.size();
        s.queue.splice(s.queue.begin(), r.parked);
    }
    Wake(released);
}
