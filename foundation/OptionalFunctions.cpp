#include "foundation/OptionalFunctions.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <execinfo.h>
#include <mutex>

namespace {

constexpr int kMaxHandlers = 16;
// Frames walked per capture, the skipped ones included: the buffer lives on the stack of
// a signal handler, which may be a small alternate stack.
constexpr int kMaxFrames = 128;

// One place of the handler list. The signal handler reads it without a lock, so every
// field is a lock-free atomic and the id is published last (release) and withdrawn first.
struct HandlerSlot {
    std::atomic<std::uint64_t> id{0};
    std::atomic<PVectoredExceptionHandler> handler{nullptr};
    std::atomic<std::int64_t> order{0};
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<PVectoredExceptionHandler>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

HandlerSlot gSlots[kMaxHandlers];
// Serialises registrations against each other; the signal-handler side never takes it.
std::mutex gRegisterLock;
std::int64_t gFrontOrder = 0;  // under gRegisterLock: front places count down
std::int64_t gBackOrder = 0;   // under gRegisterLock: back places count up
std::uint64_t gNextId = 1;     // under gRegisterLock

// backtrace() loads the unwinder on its first call, which allocates: that must not
// happen for the first time inside a signal handler, so the first call is made here.
[[maybe_unused]] const bool gUnwinderLoaded = [] {
    void* frame[1];
    return backtrace(frame, 1) >= 0;
}();

}  // namespace

TVectoredHandle AddVectoredExceptionHandlerOpt(bool first, PVectoredExceptionHandler handler) {
    if (!handler) return 0;
    std::lock_guard<std::mutex> lock(gRegisterLock);
    for (HandlerSlot& slot : gSlots) {
        if (slot.id.load(std::memory_order_acquire) != 0) continue;
        const std::uint64_t id = gNextId++;
        slot.handler.store(handler, std::memory_order_relaxed);
        slot.order.store(first ? --gFrontOrder : ++gBackOrder, std::memory_order_relaxed);
        slot.id.store(id, std::memory_order_release);
        return static_cast<TVectoredHandle>(id);
    }
    return 0;
}

unsigned long RemoveVectoredExceptionHandlerOpt(TVectoredHandle handle) {
    if (handle == 0) return 0;
    std::lock_guard<std::mutex> lock(gRegisterLock);
    for (HandlerSlot& slot : gSlots) {
        if (slot.id.load(std::memory_order_acquire) != handle) continue;
        slot.id.store(0, std::memory_order_release);
        slot.handler.store(nullptr, std::memory_order_release);
        return 1;
    }
    return 0;
}

TVectoredHandle AddVectoredContinueHandlerOpt(bool, PVectoredExceptionHandler) { return 0; }

unsigned long RemoveVectoredContinueHandlerOpt(TVectoredHandle) { return 0; }

long CallVectoredExceptionHandlers(TExceptionPointers* exception) {
    // Walk the places by ascending order without sorting (no allocation, no lock): each
    // round picks the smallest order above the one called last.
    std::int64_t last = INT64_MIN;
    bool any = false;
    for (int round = 0; round < kMaxHandlers; ++round) {
        int pick = -1;
        std::int64_t pickOrder = 0;
        for (int i = 0; i < kMaxHandlers; ++i) {
            if (gSlots[i].id.load(std::memory_order_acquire) == 0) continue;
            const std::int64_t order = gSlots[i].order.load(std::memory_order_relaxed);
            if (any && order <= last) continue;
            if (pick < 0 || order < pickOrder) {
                pick = i;
                pickOrder = order;
            }
        }
        if (pick < 0) break;
        last = pickOrder;
        any = true;
        const PVectoredExceptionHandler handler = gSlots[pick].handler.load(std::memory_order_acquire);
        if (handler && handler(exception) == EXCEPTION_CONTINUE_EXECUTION) return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

__attribute__((noinline)) std::uint16_t CaptureStackBackTraceOpt(std::uint32_t framesToSkip,
                                                                 std::uint32_t framesToCapture, void** backTrace,
                                                                 std::uint32_t* backTraceHash) {
    if (backTraceHash) *backTraceHash = 0;
    if (!backTrace || framesToCapture == 0) return 0;
    void* frames[kMaxFrames];
    const int walked = backtrace(frames, kMaxFrames);
    // The answer starts at the return address into our caller. The frames before it are
    // this function and whatever wraps backtrace() (a sanitizer's interceptor, say).
    int own = 1;
    void* const caller = __builtin_return_address(0);
    for (int i = 0; i < walked && i < 4; ++i) {
        if (frames[i] == caller) {
            own = i;
            break;
        }
    }
    const std::uint64_t start = static_cast<std::uint64_t>(own) + framesToSkip;
    if (walked <= 0 || start >= static_cast<std::uint64_t>(walked)) return 0;
    const std::uint64_t count = std::min<std::uint64_t>(walked - start, framesToCapture);
    std::uint32_t hash = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        backTrace[i] = frames[start + i];
        hash += static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(frames[start + i]));
    }
    if (backTraceHash) *backTraceHash = hash;
    return static_cast<std::uint16_t>(count);
}

int ConvertSidToStringSidOpt(uid_t sid, std::string& text) {
    text = std::to_string(sid);
    return 1;
}
