// The program's description: a missing file is told in a box naming it (the desktop's handler
// said so only on the console); a present one goes to the desktop's handler.
#include "shell/settings/ProgramDoc.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <filesystem>
#include <fstream>
#include <vector>

#include "foundation/MessageBoxes.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/HelpLinks.h"

namespace {

// The fixture puts recorders in place of the message boxes and the URL opener, so a test can see
// which of the two a call reached without a dialog or an outside program appearing.
class ProgramDoc : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        if (IsSkipped()) return;
        SetMessageBoxes(&boxes);
        // Returning true reports the URL as opened. The lambda holds this, so TearDown has to
        // remove it before the fixture is destroyed.
        SetUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        SetUrlOpener({});
        SetMessageBoxes(nullptr);
    }

    testsupport::TempDir dir;
    ProgramIn program{dir.path().string()};
    TRecordedMessageBoxes boxes;
    std::vector<QUrl> opened;
};

TEST_F(ProgramDoc, AMissingDescriptionIsToldInABoxAndAPresentOneOpens) {
    ShowProgramDoc();
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Описание программы не найдено:\r\n" + ProgramDocPath());
    EXPECT_EQ(boxes.Shown()[0].caption, "Описание программы");

    const std::filesystem::path doc = std::filesystem::path(ProgramDocPath());
    // An output stream creates the file but not its folders, so they come first.
    std::filesystem::create_directories(doc.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call.
    std::ofstream(doc) << "описание";
    ShowProgramDoc();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(ProgramDocPath())));
    // Still the one box from the first call: the successful opening added none.
    EXPECT_EQ(boxes.Shown().size(), 1u);
}

}  // namespace
