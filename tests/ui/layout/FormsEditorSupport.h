#pragma once
// The layout editor's fixture: the registry started in a temporary program folder, boxes, sounds,
// colours and fonts scripted, and the editor run modally for a window with the test's steps run
// inside its loop.

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CDSTableSaves.h"
#include "foundation/MessageDialogs.h"
#include "tests/ui/layout/LayoutTestSupport.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/TCBaseTableForm.h"
#include "ui/layout/BDEFormsControl.h"
#include "ui/layout/TCBaseData.h"

namespace layouttest {

// A table window over the fixture's instruments with four columns: share, klas, lot, name.
class TEditedTableForm : public TTCBaseTableForm {
    Q_OBJECT
public:
    using TTCBaseTableForm::TTCBaseTableForm;

protected:
    void CreateForm() override {
        TTCBaseTableForm::CreateForm();
        for (const char* field : {"share", "klas", "lot", "name"}) DBGrid->Columns().Add().SetFieldName(field);
        resize(520, 420);
    }
};

class FormsEditorTest : public StartedRegistryTest {
protected:
    static constexpr int kHungMs = 60000;  // only ends a hung test

    void SetUp() override {
        StartedRegistryTest::SetUp();
        if (IsSkipped()) return;
        SetMessageDialogs(&dialogs);
        data = std::make_unique<TTCBaseData>();
        store.FieldDefs().Add("share", ftString, 10);
        store.FieldDefs().Add("klas", ftString, 1);
        store.FieldDefs().Add("lot", ftInteger);
        store.FieldDefs().Add("name", ftString, 40);
        store.CreateDataSet();
        for (int i = 1; i <= 6; ++i) {
            store.Append();
            store.FieldByName("share").SetAsString("S0" + std::to_string(i));
            store.FieldByName("klas").SetAsString(std::string(1, static_cast<char>('a' + i % 3)));
            store.FieldByName("lot").SetAsInteger(i);
            store.FieldByName("name").SetAsString("Инструмент " + std::to_string(i));
            store.Post();
        }
    }
    void TearDown() override {
        for (QPointer<QWidget>& w : windows)
            if (w) delete w.data();
        ProcessMessages();
        data.reset();
        SetMessageDialogs(nullptr);
        StartedRegistryTest::TearDown();
    }

    // A table window over the store, shown and registered under the instance.
    TEditedTableForm* OpenTable(const std::string& instance = "NORMAL") {
        auto* form = TTCBaseTableForm::CreateForDataSet<TEditedTableForm>(nullptr, "Инструменты", instance, &store, "");
        windows.emplace_back(form);
        form->show();
        for (int i = 0; i < 3; ++i) ProcessMessages();
        return form;
    }

    // Opens the editor for the window (as "Настройка формы..." does) and runs act inside its modal
    // loop; the editor is closed afterwards when act left it open (with close; otherwise act must
    // see to it, and a hung test ends at a limit). Answers EditFormSettings.
    bool Edit(QWidget* form, const std::function<void(TBDEFormsControl&)>& act, bool close = true) {
        uitest::OnShown<TBDEFormsControl> inside([&](TBDEFormsControl* editor) {
            QPointer<TBDEFormsControl> guard(editor);
            act(*editor);
            if (!guard) return;
            if (close && guard->isVisible())
                guard->reject();
            else
                QTimer::singleShot(kHungMs, guard.data(), [guard] { guard->reject(); });
        });
        const bool answer = EditFormSettings(FormHandle(form));
        EXPECT_EQ(inside.Shown(), 1);
        return answer;
    }

    template <class Widget>
    static Widget* Child(QWidget& editor, const char* name) {
        auto* child = editor.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    static void Click(QWidget& editor, const char* button) {
        QTest::mouseClick(Child<QAbstractButton>(editor, button), Qt::LeftButton);
    }
    // Clicks a line of the column list as the user does.
    static void ClickLine(TBDEFormsControl& editor, int line) {
        QListWidget* list = Child<QListWidget>(editor, "lbColsList");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(line)).center());
    }
    static std::vector<std::string> Lines(const QListWidget* list) {
        std::vector<std::string> lines;
        for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
        return lines;
    }
    static std::vector<std::string> Fields(const TDBGrid& grid) {
        std::vector<std::string> fields;
        for (int i = 0; i < grid.Columns().Count(); ++i) fields.push_back(grid.Columns().Items(i)->FieldName());
        return fields;
    }
    // The file's rows as another program would read them once the saves made so far have landed.
    std::unique_ptr<TClientDataSet> ReadTable(const char* file) const {
        FlushCDSTableSaves();
        auto table = std::make_unique<TClientDataSet>();
        table->LoadFromFile(WindDir() + "/" + file);
        return table;
    }

    TScriptedMessageDialogs dialogs;
    std::unique_ptr<TTCBaseData> data;
    TClientDataSet store;
    std::vector<QPointer<QWidget>> windows;
};

// The two tones of a column command without columns.
inline const std::vector<TSound> kDoubleBeep{TSound{TSound::Kind::Tone, 1300, 200, 0},
                                             TSound{TSound::Kind::Tone, 1000, 200, 0}};
// MessageBeep(0).
inline const std::vector<TSound> kMessageBeep{TSound{TSound::Kind::Message, 0, 0, 0}};

}  // namespace layouttest
