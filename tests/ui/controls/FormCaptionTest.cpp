/*
 * Checks how a window's caption is chosen from its own title, the global default caption and a
 * fallback text. MakeTCFormCaption returns the choice, and MakeFormCaption writes it to the
 * window. The fixture saves and restores the global default because the tests overwrite it.
 */
#include "ui/controls/FormCaption.h"

#include "session/client/TTorgClientParams.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <string>

namespace {

class FormCaption : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        saved_ = FormDefCaption;
    }
    void TearDown() override { FormDefCaption = saved_; }

private:
    std::string saved_;
};

// A title equal to the default counts as not set and gives way to the fallback, cut at its first
// control character: "Сделки\tхвост" becomes "Сделки". A different title wins, even an empty one
// when the default is "Терминал".
TEST_F(FormCaption, TheDefaultCaptionGivesTheCreationCaption) {
    const struct {
        const char* defaultCaption;
        const char* windowCaption;
        const char* fallback;
        const char* expected;
    } cases[] = {
        {"", "", "Заявки\x01скрыто", "Заявки"},
        {"", "Мои заявки", "Заявки", "Мои заявки"},
        {"Терминал", "Терминал", "Сделки\tхвост", "Сделки"},
        {"Терминал", "", "Сделки", ""},
        {"Терминал", "Другое", "Сделки", "Другое"},
    };
    QWidget window;
    // Showing creates the native window, without which no caption would be made.
    window.show();
    for (const auto& c : cases) {
        FormDefCaption = c.defaultCaption;
        window.setWindowTitle(QString::fromUtf8(c.windowCaption));
        std::string saved = "прежний";
        std::string caption = "x";
        // With true the window's present title is read and stored in saved.
        MakeTCFormCaption(&window, true, saved, c.fallback, caption);
        EXPECT_EQ(saved, c.windowCaption);
        EXPECT_EQ(caption, c.expected) << c.defaultCaption << "/" << c.windowCaption;

        saved = c.windowCaption;
        window.setWindowTitle(QStringLiteral("другой"));
        // With false the title kept in saved decides, so the title just set to "другой" must have
        // no influence.
        MakeFormCaption(&window, false, saved, c.fallback);
        EXPECT_EQ(window.windowTitle().toStdString(), c.expected);
    }
}

// A window whose native window was never made gets no caption and keeps its own.
TEST_F(FormCaption, AWindowThatIsNotLiveGetsNone) {
    FormDefCaption.clear();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Своё"));
    std::string saved = "прежний";
    std::string caption = "x";
    MakeTCFormCaption(&window, true, saved, "Заявки", caption);
    // The caption is emptied while saved keeps its old text, so a title stored earlier is not
    // lost.
    EXPECT_EQ(caption, "");
    EXPECT_EQ(saved, "прежний");
    MakeFormCaption(&window, true, saved, "Заявки");
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Своё"));
    // Asking for a caption must not itself create the native window.
    EXPECT_FALSE(window.testAttribute(Qt::WA_WState_Created));
    MakeTCFormCaption(nullptr, true, saved, "Заявки", caption);
    EXPECT_EQ(caption, "");
}

}  // namespace
