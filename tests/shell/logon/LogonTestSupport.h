#pragma once
// The logon tests' common ground: a fresh current-user record, recorded message boxes, and a
// logon host that records the codes it is asked with and answers 'B' as told.

#include <QApplication>

#include <string>
#include <vector>

#include "foundation/MessageBoxes.h"
#include "session/client/T_tuz_shi_user.h"
#include "tests/ui/UiTestSupport.h"

namespace logontest {

// The host's record: a plain procedure cannot carry state of its own.
inline std::string& HostCodes() {
    static std::string codes;
    return codes;
}
inline bool& HostAnswersB() {
    static bool answer = true;
    return answer;
}
inline bool RecordingHost(char code) {
    HostCodes() += code;
    return code != 'B' || HostAnswersB();
}

class LogonTest : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        if (IsSkipped()) return;
        shi_user_create();
        SetMessageBoxes(&boxes);
        HostCodes().clear();
        HostAnswersB() = true;
    }
    void TearDown() override {
        SetLogonDialogHostCallback(nullptr);
        SetMessageBoxes(nullptr);
        shi_user_free();
    }
    T_tuz_shi_user& User() { return *shi_user_get(); }
    // The texts of the boxes shown so far, captions checked.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const TRecordedMessageBoxes::Box& box : boxes.Shown()) {
            EXPECT_EQ(box.caption, "Предупреждение");
            EXPECT_EQ(box.type, MB_OK | MB_ICONINFORMATION);
            texts.push_back(box.text);
        }
        return texts;
    }

    TRecordedMessageBoxes boxes;
};

}  // namespace logontest
