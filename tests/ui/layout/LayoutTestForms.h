#pragma once
// Forms of the window-framework tests: a plain screen form that takes messages and keeps what it
// got, and a program folder of its own for the tests that write settings.

#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "foundation/StartParams.h"
#include "platform/MessageLoop.h"
#include "tests/support/TestSupport.h"
#include "ui/controls/ScreenForms.h"

namespace layouttest {

class MessageForm : public QWidget, public MessageTarget {
    Q_OBJECT
public:
    explicit MessageForm(const std::string& caption = {}) {
        setWindowTitle(QString::fromStdString(caption));
        resize(200, 100);
        CreateHandle();
        RegisterScreenForm(this);
    }
    ~MessageForm() override { DestroyHandle(); }

    // The messages got, as (message, wParam).
    std::vector<std::pair<MessageId, WParam>> got;
    // The wParams of the message's copies got.
    std::vector<WParam> Got(MessageId msg) const {
        std::vector<WParam> values;
        for (const auto& [m, w] : got)
            if (m == msg) values.push_back(w);
        return values;
    }

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam) override {
        got.emplace_back(msg, wParam);
        return 0;
    }
};

// The program runs from a temporary folder while this lives.
class ProgramFolder {
public:
    ProgramFolder() : saved_(ProgramPath()) { SetProgramPath(dir.file("torgclient")); }
    ~ProgramFolder() { SetProgramPath(saved_); }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    testsupport::TempDir dir;

private:
    std::string saved_;
};

}  // namespace layouttest
