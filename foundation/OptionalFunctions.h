#pragma once
// Wrappers of the system functions that the crash logging and the identity helpers
// need and that not every system offers. Callers go through these wrappers only, so
// that a missing facility gives a neutral answer instead of a failure to start.
//
// Nothing is bound by name at start-up here: on Linux the functions below are part of
// the C library or are implemented in this unit, so there is no library to load and no
// symbol that can be missing.

#include <csignal>
#include <cstdint>
#include <string>
#include <sys/types.h>

// What a crash handler hands to the vectored handlers: the signal and the context
// that the kernel passed to its signal handler.
struct TExceptionPointers {
    int Signal = 0;
    const siginfo_t* Info = nullptr;
    void* Context = nullptr;
};

// A handler answers EXCEPTION_CONTINUE_EXECUTION when it dealt with the fault, so that
// the handlers after it are skipped, or EXCEPTION_CONTINUE_SEARCH to pass it on. It runs
// inside a signal handler: it may call async-signal-safe functions only.
using PVectoredExceptionHandler = long (*)(TExceptionPointers* exception);
constexpr long EXCEPTION_CONTINUE_SEARCH = 0;
constexpr long EXCEPTION_CONTINUE_EXECUTION = -1;

// Registration handle; 0 means "not registered".
using TVectoredHandle = std::uintptr_t;

// Registers handler in front of the registered ones (first) or after them. Answers 0
// for a null handler or when the process-wide list (16 places) is full.
TVectoredHandle AddVectoredExceptionHandlerOpt(bool first, PVectoredExceptionHandler handler);
// Non-zero when handle was registered and is now removed.
unsigned long RemoveVectoredExceptionHandlerOpt(TVectoredHandle handle);
// Continue handlers (called after a handler resumed execution) have no counterpart in
// signal handling: registration answers 0 and callers run without them.
TVectoredHandle AddVectoredContinueHandlerOpt(bool first, PVectoredExceptionHandler handler);
unsigned long RemoveVectoredContinueHandlerOpt(TVectoredHandle handle);

// Runs the registered exception handlers in order until one answers
// EXCEPTION_CONTINUE_EXECUTION, and answers that; otherwise EXCEPTION_CONTINUE_SEARCH.
// Async-signal-safe and lock-free: the crash handler calls it from its signal handler.
long CallVectoredExceptionHandlers(TExceptionPointers* exception);

// Return addresses of the calling thread's stack, the caller of this function first,
// after skipping framesToSkip of them; at most framesToCapture and at most 128 in all.
// backTraceHash (optional) receives a checksum of the captured addresses that is equal
// for equal stacks. Answers the number captured; 0 for a null buffer. Async-signal-safe.
std::uint16_t CaptureStackBackTraceOpt(std::uint32_t framesToSkip, std::uint32_t framesToCapture, void** backTrace,
                                       std::uint32_t* backTraceHash);

// The textual form of a user identity: here the numeric user id. Answers non-zero.
int ConvertSidToStringSidOpt(uid_t sid, std::string& text);
