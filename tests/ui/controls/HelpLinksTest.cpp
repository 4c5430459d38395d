/*
 * Checks that the help links pass the right address to the desktop's opener and show a wait cursor
 * only where expected. The fixture replaces the opener with one that records the address and the
 * cursor at the moment of the call, and points the two global page addresses at example values.
 * TearDown puts the addresses back and removes the recorder.
 */
#include "ui/controls/HelpLinks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QUrl>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/ConfigPaths.h"
#include "session/client/TTorgClientParams.h"
#include "tests/ui/UiTestSupport.h"

namespace {

class HelpLinks : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        if (IsSkipped()) return;
        savedMain_ = MainURL;
        savedTerminal_ = TerminalURL;
        MainURL = "https://www.example.org/";
        TerminalURL = "https://www.example.org/terminal/";
        SetUrlOpener([this](const QUrl& url) {
            // The cursor has to be read inside the opener, since it is already restored when the
            // link function returns.
            const QCursor* cursor = QApplication::overrideCursor();
            opened.push_back({url, cursor && cursor->shape() == Qt::WaitCursor});
            // Thrown after recording, so a test can still see that the opener was reached and with
            // which cursor.
            if (raise) throw std::runtime_error("no handler");
            return true;
        });
    }
    void TearDown() override {
        // The recorder captures this fixture, so it must be gone before the fixture is destroyed.
        SetUrlOpener({});
        MainURL = savedMain_;
        TerminalURL = savedTerminal_;
    }

    struct Opened {
        QUrl url;
        bool waitCursor;
    };
    std::vector<Opened> opened;
    bool raise = false;

private:
    std::string savedMain_;
    std::string savedTerminal_;
};

// The local document opens without a wait cursor, the two web pages with one.
TEST_F(HelpLinks, EachLinkGoesToTheDesktopsHandler) {
    struct Case {
        const char* name;
        std::function<void()> open;
        QUrl url;
        bool waitCursor;
    };
    const Case cases[] = {
        {"the description", OpenProgramDoc,
         QUrl::fromLocalFile(QString::fromStdString(ProgramDir() + "doc/Описание программы.doc")), false},
        {"the home page", OpenHomePage, QUrl("https://www.example.org/"), true},
        {"the installer page", OpenInstallerPage, QUrl("https://www.example.org/terminal/"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        c.open();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].url, c.url);
        EXPECT_EQ(opened[0].waitCursor, c.waitCursor);
        // No override cursor may remain, or the application would go on showing it.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// The exception has to reach the caller, and the cursor must be restored on that path too.
TEST_F(HelpLinks, TheCursorComesBackWhenTheOpenerRaises) {
    raise = true;
    EXPECT_THROW(OpenHomePage(), std::runtime_error);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].waitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
