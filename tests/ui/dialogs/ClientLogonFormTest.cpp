// The profile choice window: the middle names in the given order, the first row selected, Enter
// or a double-click taking the selected row, Esc taking none, and no window for no files.
#include "ui/dialogs/ClientLogonForm.h"

#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>

#include <functional>
#include <string>

namespace {

using uitest::OnShown;

// The list shows only the part between "CLIENTLOGON." and ".INI", such as "Test", while Choose
// gives back the whole path.
const TStrArray kFiles = {"/opt/torg/CLIENTLOGON.Alpha.INI", "/opt/torg/CLIENTLOGON.Test.INI",
                          "/opt/torg/CLIENTLOGON.Zeta.INI"};

class ClientLogonFormTest : public uitest::WidgetTest {};

TEST_F(ClientLogonFormTest, RowsAndTheirSelection) {
    // The form is built but never run, so its rows and selection must be ready after construction.
    TClientLogonForm form(kFiles);
    EXPECT_EQ(form.windowTitle().toStdString(), "Выбор профиля");
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    ASSERT_EQ(form.lvProfiles->count(), 3);
    EXPECT_EQ(form.lvProfiles->item(1)->text().toStdString(), "Test");
    EXPECT_EQ(form.lvProfiles->currentRow(), 0);
}

TEST_F(ClientLogonFormTest, KeysAndMouseDecide) {
    struct Case {
        const char* what;
        std::function<void(TClientLogonForm*)> act;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {"Enter", [](TClientLogonForm* f) { QTest::keyClick(f->lvProfiles, Qt::Key_Return); }, kFiles[0]},
        {"Down, Enter",
         [](TClientLogonForm* f) {
             // The selection starts on row 0, so one Down reaches row 1, the second file.
             QTest::keyClick(f->lvProfiles, Qt::Key_Down);
             QTest::keyClick(f->lvProfiles, Qt::Key_Return);
         },
         kFiles[1]},
        {"double-click",
         [](TClientLogonForm* f) {
             // An item view takes its mouse events on the viewport, and visualItemRect is in the
             // viewport's coordinates.
             QWidget* viewport = f->lvProfiles->viewport();
             const QPoint at = f->lvProfiles->visualItemRect(f->lvProfiles->item(2)).center();
             // A real double-click begins with a single click, so one is sent first; the
             // double-click then takes row 2.
             QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
             QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
         },
         kFiles[2]},
        {"Esc", [](TClientLogonForm* f) { QTest::keyClick(f->lvProfiles, Qt::Key_Escape); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The watcher must exist before Choose is called, because Choose returns only after the
        // window is closed. The case's action runs while the window is open.
        OnShown<TClientLogonForm> watcher([&](TClientLogonForm* f) {
            c.act(f);
            if (f->isVisible()) f->reject();  // a key that did nothing must not hang the test
        });
        TClientLogonFormChooser chooser;
        EXPECT_EQ(chooser.Choose(kFiles), c.chosen);
        EXPECT_EQ(watcher.Shown(), 1);
    }
}

TEST_F(ClientLogonFormTest, NoFilesNoWindow) {
    // Rejecting lets a window that appears by mistake fail the count below without blocking the
    // test.
    OnShown<TClientLogonForm> watcher([](TClientLogonForm* f) { f->reject(); });
    TClientLogonFormChooser chooser;
    EXPECT_EQ(chooser.Choose({}), std::nullopt);
    EXPECT_EQ(watcher.Shown(), 0);
}

}  // namespace
