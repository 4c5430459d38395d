#pragma once
// The system monitor's timers as the session's end-to-end tests need them: a hidden window whose
// timer runs a step on the user-interface thread, and the step of the message timer, which
// drains the incoming buffer through the dispatcher.

#include <functional>
#include <utility>

#include "platform/MessageLoop.h"
#include "session/client/Tclient_full_description.h"
#include "session/client/user_message_obrab.h"

class StepTimer : public MessageTarget {
public:
    explicit StepTimer(std::function<void()> step, unsigned ms = 10) : step_(std::move(step)) {
        CreateHandle();
        SetTimer(Handle(), 1, ms);
    }
    ~StepTimer() override { DestroyHandle(); }

protected:
    LResult HandleMessage(MessageId msg, WParam, LParam) override {
        if (msg == WM_TIMER) step_();
        return 0;
    }

private:
    std::function<void()> step_;
};

// The message timer's step: every record held goes to the dispatcher.
inline std::function<void()> DispatchStep(TDecoderServices& services) {
    return [&services] {
        if (ClientSession())
            while (user_message_obrab(services)) {}
    };
}
