#include "foundation/OptionalFunctions.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the handlers saw, in calling order (tests run on one thread).
std::vector<char> gCalls;
// Stays 0 until SignalRecorder runs; -1 would mean it was called with a null pointer.
int gSignalSeen = 0;

long HandlerA(TExceptionPointers*) {
    gCalls.push_back('A');
    return EXCEPTION_CONTINUE_SEARCH;
}
long HandlerB(TExceptionPointers*) {
    gCalls.push_back('B');
    return EXCEPTION_CONTINUE_SEARCH;
}
long HandlerC(TExceptionPointers*) {
    gCalls.push_back('C');
    return EXCEPTION_CONTINUE_SEARCH;
}
// Ends the walk over the list, so handlers behind it are not called.
long Stopper(TExceptionPointers*) {
    gCalls.push_back('S');
    return EXCEPTION_CONTINUE_EXECUTION;
}
// Runs inside a real signal handler, so it stores a number instead of appending to gCalls:
// allocating memory is not allowed there.
long SignalRecorder(TExceptionPointers* e) {
    gSignalSeen = e ? e->Signal : -1;
    return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(OptionalFunctions, ContinueHandlersDoNotExistHere) {
    // Adding gives the null handle 0 and removing reports 0, so callers can take the feature as
    // absent.
    EXPECT_EQ(AddVectoredContinueHandlerOpt(true, HandlerA), 0u);
    EXPECT_EQ(AddVectoredContinueHandlerOpt(false, HandlerA), 0u);
    EXPECT_EQ(RemoveVectoredContinueHandlerOpt(0), 0u);
}

TEST(OptionalFunctions, HandlersRunFrontFirstThenInRegistrationOrder) {
    gCalls.clear();
    const TVectoredHandle a = AddVectoredExceptionHandlerOpt(false, HandlerA);
    // true puts the handler in front of those already registered, false behind them. A, then B in
    // front, then C behind gives "BAC".
    const TVectoredHandle b = AddVectoredExceptionHandlerOpt(true, HandlerB);
    const TVectoredHandle c = AddVectoredExceptionHandlerOpt(false, HandlerC);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(c, 0u);
    EXPECT_NE(a, b);
    TExceptionPointers e;
    EXPECT_EQ(CallVectoredExceptionHandlers(&e), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(std::string(gCalls.begin(), gCalls.end()), "BAC");

    gCalls.clear();
    EXPECT_EQ(RemoveVectoredExceptionHandlerOpt(a), 1u);
    // A handle works once; the second removal finds nothing and reports 0.
    EXPECT_EQ(RemoveVectoredExceptionHandlerOpt(a), 0u);
    CallVectoredExceptionHandlers(&e);
    EXPECT_EQ(std::string(gCalls.begin(), gCalls.end()), "BC");

    gCalls.clear();
    const TVectoredHandle s = AddVectoredExceptionHandlerOpt(true, Stopper);
    EXPECT_EQ(CallVectoredExceptionHandlers(&e), EXCEPTION_CONTINUE_EXECUTION);
    // B and C are still registered, yet only 'S' is recorded.
    EXPECT_EQ(std::string(gCalls.begin(), gCalls.end()), "S");

    RemoveVectoredExceptionHandlerOpt(s);
    RemoveVectoredExceptionHandlerOpt(b);
    RemoveVectoredExceptionHandlerOpt(c);
    gCalls.clear();
    EXPECT_EQ(CallVectoredExceptionHandlers(&e), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_TRUE(gCalls.empty());
}

TEST(OptionalFunctions, NullHandlerFullListAndUnknownHandles) {
    EXPECT_EQ(AddVectoredExceptionHandlerOpt(true, nullptr), 0u);
    EXPECT_EQ(RemoveVectoredExceptionHandlerOpt(0), 0u);
    EXPECT_EQ(RemoveVectoredExceptionHandlerOpt(123456789), 0u);
    std::vector<TVectoredHandle> handles;
    // Registers until the list refuses with 0. The expected 16 counts free places, so it relies on
    // the list being empty at the start.
    for (TVectoredHandle h; (h = AddVectoredExceptionHandlerOpt(false, HandlerA)) != 0;) handles.push_back(h);
    EXPECT_EQ(handles.size(), 16u);
    for (TVectoredHandle h : handles) EXPECT_EQ(RemoveVectoredExceptionHandlerOpt(h), 1u);
    // A place is free again after the removals, but its handle must differ from all 16 old ones.
    const TVectoredHandle again = AddVectoredExceptionHandlerOpt(false, HandlerA);
    EXPECT_NE(again, 0u);
    for (TVectoredHandle h : handles) EXPECT_NE(again, h);  // a stale handle never removes a newer entry
    RemoveVectoredExceptionHandlerOpt(again);
}

TEST(OptionalFunctions, HandlersAreCalledFromASignalHandler) {
    gSignalSeen = 0;
    const TVectoredHandle h = AddVectoredExceptionHandlerOpt(true, SignalRecorder);
    struct sigaction action {
    }, previous{};
    // SA_SIGINFO selects the three-argument handler, which receives the info and context passed on
    // below.
    action.sa_flags = SA_SIGINFO;
    action.sa_sigaction = [](int signal, siginfo_t* info, void* context) {
        TExceptionPointers e;
        e.Signal = signal;
        e.Info = info;
        e.Context = context;
        CallVectoredExceptionHandlers(&e);
    };
    sigaction(SIGUSR1, &action, &previous);
    // raise returns only after the handler has run, so the old action can be restored straight
    // away.
    raise(SIGUSR1);
    sigaction(SIGUSR1, &previous, nullptr);
    RemoveVectoredExceptionHandlerOpt(h);
    EXPECT_EQ(gSignalSeen, SIGUSR1);
}

// Must stay a real call with a frame of its own: if it were inlined, skipping one frame would drop
// a different function.
__attribute__((noinline)) std::uint16_t CaptureHere(std::uint32_t skip, void** frames, std::uint32_t* hash) {
    return CaptureStackBackTraceOpt(skip, 32, frames, hash);
}

TEST(OptionalFunctions, StackCapture) {
    void* frames[32] = {};
    // Starts at 1 so that the 0 expected below proves the failing calls write it.
    std::uint32_t hash = 1;
    EXPECT_EQ(CaptureStackBackTraceOpt(0, 0, frames, &hash), 0);
    EXPECT_EQ(CaptureStackBackTraceOpt(0, 8, nullptr, &hash), 0);
    EXPECT_EQ(CaptureStackBackTraceOpt(100000, 8, frames, &hash), 0);
    EXPECT_EQ(hash, 0u);

    void* all[32] = {};
    void* skipped[32] = {};
    std::uint32_t allHash = 0, skippedHash = 0;
    const std::uint16_t n = CaptureHere(0, all, &allHash);
    const std::uint16_t m = CaptureHere(1, skipped, &skippedHash);
    ASSERT_GT(n, 2);
    // Skipping one frame gives one fewer. This needs a stack shallower than the 32 slots, since
    // two full captures would be equal in length.
    EXPECT_EQ(m + 1, n);
    // Frame 0 lies in CaptureHere, frame 1 at the call in this test (a different call
    // site each time), frame 2 in this test's caller: the same for both captures.
    EXPECT_EQ(skipped[1], all[2]);
    // The hash is the sum of the low 32 bits of each captured address, wrapping on overflow.
    std::uint32_t sum = 0;
    for (int i = 0; i < n; ++i) sum += static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(all[i]));
    EXPECT_EQ(allHash, sum);
    // The hash pointer may be null.
    EXPECT_EQ(CaptureStackBackTraceOpt(0, 1, frames, nullptr), 1);
}

TEST(OptionalFunctions, UserIdText) {
    std::string text;
    EXPECT_NE(ConvertSidToStringSidOpt(geteuid(), text), 0);
    EXPECT_EQ(text, std::to_string(geteuid()));
}

}  // namespace
