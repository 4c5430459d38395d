#pragma once
// The layout store's and registry's fixture: a temporary program folder with the registry made
// in it, recorded message boxes and sounds, and small forms with grids and a frame.

#include <QLabel>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "foundation/MessageBoxes.h"
#include "foundation/StartParams.h"
#include "foundation/mxCDSTable.h"
#include "platform/MessageLoop.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/ScreenForms.h"
#include "ui/controls/Sound.h"
#include "ui/controls/TFrame.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/layout/FormLayoutStore.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace layouttest {

// A form that takes messages and remembers the ones it got.
class TLayoutTestForm : public QWidget, public MessageTarget {
    Q_OBJECT

public:
    explicit TLayoutTestForm(QWidget* parent = nullptr) : QWidget(parent) {
        resize(400, 300);
        CreateHandle();
        RegisterScreenForm(this);
    }
    ~TLayoutTestForm() override { DestroyHandle(); }
    std::vector<MessageId> received;

protected:
    LResult HandleMessage(MessageId msg, WParam, LParam) override {
        received.push_back(msg);
        return 0;
    }
};

class TLayoutTestFrame : public TFrame {
    Q_OBJECT

public:
    using TFrame::TFrame;
};

// A grid under a class name of its own, which the layout store does not take for a grid.
class TLayoutOwnGrid : public TDBGrid {
    Q_OBJECT

public:
    using TDBGrid::TDBGrid;
};

// Components: two labels (0, 1), a panel (2) with a label (3), the frame (4) holding DBGrid1, then
// the grid dbgMain; so the grid keys are "4:DBGrid1" and ":dbgMain".
class TLayoutGridForm : public TLayoutTestForm {
    Q_OBJECT

public:
    TLayoutGridForm() {
        new QLabel(this);
        new QLabel(this);
        auto* panel = new QWidget(this);
        new QLabel(panel);
        frame = new TLayoutTestFrame(this);
        frameGrid = new TDBGrid(frame);
        frameGrid->setObjectName("DBGrid1");
        mainGrid = new TmxDBGrid(this);
        mainGrid->setObjectName("dbgMain");
        for (const char* field : {"CODE", "PRICE", "QTY"}) AddColumn(*mainGrid, field);
        AddColumn(*frameGrid, "NAME");
    }
    static TColumn& AddColumn(TDBGrid& grid, const std::string& field) {
        TColumn& column = grid.Columns().Add();
        column.SetFieldName(field);
        return column;
    }
    std::vector<std::string> Fields(const TDBGrid& grid) const {
        std::vector<std::string> fields;
        for (int i = 0; i < grid.Columns().Count(); ++i) fields.push_back(grid.Columns().Items(i)->FieldName());
        return fields;
    }

    TLayoutTestFrame* frame;
    TDBGrid* frameGrid;
    TmxDBGrid* mainGrid;
};

// The registry made in a fresh program folder; boxes and sounds recorded.
class RegistryTest : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        if (IsSkipped()) return;
        savedProgram_ = ProgramPath();
        SetProgramPath(dir.file("torgclient"));
        SetMessageBoxes(&boxes);
        SetSoundRecorder([this](const TSound& sound) { sounds.push_back(sound); });
    }
    void TearDown() override {
        Stop();
        SetSoundRecorder({});
        SetMessageBoxes(nullptr);
        SetProgramPath(savedProgram_);
    }
    // The program stopped: the registry freed and the tables' files written and let go.
    static void Stop() {
        TermFormsControl();
        ReleaseAllCDSTableSources();
    }
    // Stopped and started again: the tables' rows come from the files.
    static bool Restart() {
        Stop();
        return InitFormsControl();
    }
    std::string WindDir() const { return dir.file("WIND"); }

    testsupport::TempDir dir;
    TRecordedMessageBoxes boxes;
    std::vector<TSound> sounds;

private:
    std::string savedProgram_;
};

// The same with the registry started.
class StartedRegistryTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(InitFormsControl());
    }
    // Shows and registers the form ("NORMAL") and saves it at that place, 300 by 200.
    static void RegisterSavedAt(TLayoutTestForm& form, QPoint place) {
        form.show();
        ASSERT_NE(RegActiveForm(&form, "NORMAL"), nullptr);
        MoveFormBounds(&form, place.x(), place.y(), 300, 200);
        ASSERT_TRUE(SaveActiveFormLayout(&form));
    }
};

}  // namespace layouttest
