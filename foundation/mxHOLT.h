#pragma once
// This program's side of the link with the service-control agent: the named objects through
// which the agent watches the program and asks it to end, and the watcher thread that turns
// the agent's request into a window message.
//
// Objects, all named after the program path ("/", ":" and "\" replaced by "@"):
// - instance mutex "APP@IM@<path>": an flock lock file in the user's runtime folder, held while
//   the link is up; holding it proves that no other copy of the program uses the events below;
// - terminate event "APP@TE@<path>": set by this program when it ends;
// - agent event "SVC@TE@<path>": set by the agent to ask this program to end.
// The events are POSIX named semaphores (owner-only) with the meaning of manual-reset events:
// a set event stays set. HoltDone removes them.

#include <cstdint>
#include <semaphore.h>
#include <string>
#include <thread>

#include "platform/MessageLoop.h"

// The link's log hook: level 1 information, 2 debug, 3 error.
using THoltLogProc = void (*)(const std::string& text, std::uint8_t level);

// The hook the system monitor passes: WriteLog(1, 1, text) under "txt", "debug" or "error"
// for levels 1, 2 and 3, without a category for any other level.
void HoltWriteLog(const std::string& text, std::uint8_t level);

// Names of the three objects for the current ProgramPath (semaphore names without their
// leading "/"); long paths are hashed as NamedObjectName does.
struct THoltNames {
    std::string InstanceMutex;
    std::string TerminateEvent;
    std::string AgentEvent;
};
THoltNames HoltNames();

// Sets the link up once per process: takes the instance mutex, replaces any events left behind
// by a copy that died without HoltDone, creates both events and starts the watcher, which
// posts message (wParam 0, lParam 0) to window when the agent sets its event. Every step is
// reported through hook; a failure leaves the program running without the link. User-interface
// thread.
void HoltInit(WindowHandle window, MessageId message, THoltLogProc hook);
// Ends the link once: sets the terminate event, waits for the watcher to end (without a post),
// then closes and removes the events and releases the instance mutex. Safe on every exit path.
void HoltDone();

// Waits for the terminate event (which wins when both are set) or the agent event; after the
// agent's, posts the message once when window and message are both non-zero.
class THoltThread {
public:
    THoltThread(sem_t* terminateEvent, sem_t* agentEvent, WindowHandle window, MessageId message);
    // Joins the thread; the terminate event must be set first.
    ~THoltThread();
    THoltThread(const THoltThread&) = delete;
    THoltThread& operator=(const THoltThread&) = delete;

    void Start();

private:
    void Execute();

    sem_t* terminateEvent_;
    sem_t* agentEvent_;
    WindowHandle window_;
    MessageId message_;
    std::thread thread_;  // the watcher: waits in bounded rounds, so that the terminate event ends it
};
