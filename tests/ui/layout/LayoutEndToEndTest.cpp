// From window to file and back: two base windows are moved, the registry of open windows is
// stopped and started again, and the windows come back in their places; each screen size keeps
// its own places. A process has one screen, so each screen size runs in a process of its own:
// this test program again, on the offscreen platform given that screen by a configuration file.
#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/StartParams.h"
#include "platform/MessageLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/layout/FormLayoutStore.h"
#include "ui/layout/TCBaseCustomForm.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

// What the parent hands to a run of the child: the program folder, whether to move the windows
// first, and the windows' places ("left,top,width,height;left,top,width,height").
constexpr const char* kFolderVariable = "TORG_LAYOUT_E2E_DIR";
constexpr const char* kMoveVariable = "TORG_LAYOUT_E2E_MOVE";
constexpr const char* kPlacesVariable = "TORG_LAYOUT_E2E_PLACES";
constexpr const char* kScreenVariable = "TORG_LAYOUT_E2E_SCREEN";

std::vector<QRect> ParsePlaces(const std::string& text) {
    std::vector<QRect> places;
    std::istringstream all(text);
    std::string one;
    while (std::getline(all, one, ';')) {
        int l = 0, t = 0, w = 0, h = 0;
        char comma = 0;
        std::istringstream numbers(one);
        numbers >> l >> comma >> t >> comma >> w >> comma >> h;
        places.emplace_back(l, t, w, h);
    }
    return places;
}

// Windows go as the program lets them go, by a scheduled deletion, so that they unregister (and
// save their layouts) as what they are.
struct DeleteLater {
    void operator()(QWidget* form) const {
        form->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};
using Forms = std::vector<std::unique_ptr<TTCBaseCustomForm, DeleteLater>>;

// The two windows, registered as they are made, shown and drawn.
Forms MakeShownForms() {
    Forms forms;
    for (const char* instance : {"ONE", "TWO"}) {
        forms.emplace_back(TTCBaseForm::Create<TTCBaseCustomForm>(nullptr, "Окно", instance), DeleteLater());
        forms.back()->show();
    }
    ProcessMessages();
    return forms;
}

// Run by the parent only (see below), in a process whose screen the parent chose.
TEST(LayoutEndToEnd, DISABLED_OneScreenSize) {
    const char* folder = std::getenv(kFolderVariable);
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(uitest::WidgetApp());
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size().width(), std::atoi(std::getenv(kScreenVariable)));
    SetProgramPath(std::string(folder) + "/torgclient");
    const std::vector<QRect> places = ParsePlaces(std::getenv(kPlacesVariable));
    ASSERT_EQ(places.size(), 2u);

    ASSERT_TRUE(InitFormsControl());
    if (std::getenv(kMoveVariable)) {
        Forms forms = MakeShownForms();
        for (std::size_t i = 0; i < forms.size(); ++i)
            MoveFormBounds(forms[i].get(), places[i].left(), places[i].top(), places[i].width(), places[i].height());
        forms.clear();  // unregistered: the layouts are saved
        ASSERT_TRUE(TermFormsControl());
        ASSERT_TRUE(InitFormsControl());
    }
    Forms forms = MakeShownForms();
    for (std::size_t i = 0; i < forms.size(); ++i) EXPECT_EQ(FormBounds(forms[i].get()), places[i]) << i;
    forms.clear();
    EXPECT_TRUE(TermFormsControl());
}

struct ScreenRun {
    int width, height;
    bool move;
    std::string places;
};

TEST(LayoutEndToEnd, TwoMovedWindowsComeBackInPlaceOnEachScreenSize) {
    testsupport::TempDir dir;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string small = "40,30,300,200;320,240,280,180";
    const std::string large = "900,500,400,250;100,80,500,300";
    const ScreenRun runs[] = {
        {800, 600, true, small},
        {1600, 900, true, large},
        {800, 600, false, small},  // the large screen's places did not replace the small one's
        {1600, 900, false, large},
    };
    int n = 0;
    for (const ScreenRun& run : runs) {
        const std::string config = dir.file("screen" + std::to_string(run.width) + ".json");
        std::ofstream(config) << R"({"screens":[{"name":"S","x":0,"y":0,"width":)" << run.width << R"(,"height":)"
                              << run.height << R"(,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
        // The child runs the tests it is named, whatever shard of its program this process is.
        std::vector<std::string> argv{"/usr/bin/env",
                                      "-u",
                                      "GTEST_TOTAL_SHARDS",
                                      "-u",
                                      "GTEST_SHARD_INDEX",
                                      "QT_QPA_PLATFORM=offscreen:configfile=" + config,
                                      std::string(kFolderVariable) + "=" + dir.path().string(),
                                      std::string(kPlacesVariable) + "=" + run.places,
                                      std::string(kScreenVariable) + "=" + std::to_string(run.width)};
        if (run.move) argv.push_back(std::string(kMoveVariable) + "=1");
        argv.insert(argv.end(), {self, "--gtest_also_run_disabled_tests", "--gtest_filter=LayoutEndToEnd.DISABLED_*"});
        const std::string log = dir.file("run" + std::to_string(++n) + ".log");
        EXPECT_EQ(testsupport::Run(argv, log), 0) << testsupport::ReadBytes(log);
    }
}

}  // namespace
