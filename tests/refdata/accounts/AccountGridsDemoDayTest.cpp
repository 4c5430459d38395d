// The record inspector and the default columns of the account list and the administrator's two
// windows, in one administrator's terminal on the demo day: F3 shows the current row of the
// grid it belongs to (only while that grid has the focus, where the window has more than one
// place to work in), and the default-columns action undoes what the user did to the columns.

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "orders/OrderSlots.h"
#include "orders/launcher/TableWindowOpeners.h"
#include "refdata/accounts/AccList.h"
#include "refdata/accounts/AdmClients.h"
#include "refdata/accounts/AdmLimits.h"
#include "tests/refdata/accounts/AccountsDemoDay.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/properties/DSListView.h"

namespace {

using accountsday::kHungMs;

// A grid of an open window and the two actions that serve it.
struct GridOfWindow {
    QWidget* window = nullptr;
    TDBGrid* grid = nullptr;
    TClientDataSet* rows = nullptr;
    QAction* recInfo = nullptr;  // none: the grid has no inspector of its own
    QAction* defColumns = nullptr;
    QWidget* elsewhere = nullptr;  // a control where F3 must show nothing; none: F3 works anywhere
};

// The grid's shown columns, "field=title" each, in their order.
std::vector<std::string> ShownColumns(const TDBGrid& grid) {
    std::vector<std::string> shown;
    const TDBGridColumns& columns = grid.Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        const TColumn& c = *columns.Items(i);
        if (c.Visible()) shown.push_back(c.FieldName() + "=" + c.Title().Caption());
    }
    return shown;
}

// The open window of the class once its rows are there; none after the wait.
template <class Window>
Window* Opened(const std::function<bool(Window&)>& ready) {
    Window* window = nullptr;
    pumpFor(kHungMs, [&] {
        window = accountsday::OpenWindow<Window>();
        return window && ready(*window);
    });
    return window;
}

class AccountGridsDemoDay : public accountsday::Fixture {};

TEST_F(AccountGridsDemoDay, F3ShowsTheGridsCurrentRowAndTheDefaultColumnsComeBack) {
    const struct {
        const char* window;
        std::function<GridOfWindow()> open;
    } cases[] = {
        {"account list",
         [] {
             OrderSlots().ShowAccList(false, false, nullptr);
             auto* w = Opened<TAccListForm>([](TAccListForm& f) { return f.cdsAcc.Active(); });
             if (!w) return GridOfWindow{};
             return GridOfWindow{w, w->dbgrdAcc, &w->cdsAcc, w->acRecInfo, w->acDefColumns, w->lvMpoz};
         }},
        {"money limits",
         [] {
             ShowAdmLimits();
             auto* w = Opened<Tfor_AdmLimits>([](Tfor_AdmLimits& f) { return f.frame_List_1_1->clidsCL1.Active(); });
             if (!w) return GridOfWindow{};
             return GridOfWindow{
                 w, w->frame_List_1_1->DBGrid1, &w->frame_List_1_1->clidsCL1, w->acRecInfo, w->acDefColumns, nullptr};
         }},
        {"client rights: assignments",
         [] {
             ShowAdmClients();
             auto* w = Opened<Tfor_AdmClients>([](Tfor_AdmClients& f) { return f.frame_List_1_1->clidsCL1.Active(); });
             if (!w) return GridOfWindow{};
             return GridOfWindow{w,
                                 w->frame_List_1_1->DBGrid1,
                                 &w->frame_List_1_1->clidsCL1,
                                 w->acRecInfo,
                                 w->acDefTrClColumns,
                                 w->dbgrClientAll};
         }},
        {"client rights: traders",
         [] {
             ShowAdmClients();
             auto* w = Opened<Tfor_AdmClients>([](Tfor_AdmClients& f) { return f.cdsTraders.Active(); });
             if (!w) return GridOfWindow{};
             return GridOfWindow{w, w->dbgrClientAll, &w->cdsTraders, nullptr, w->acDefTrColumns, nullptr};
         }},
    };
    demoday::Terminal terminal;
    Start(terminal);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        const GridOfWindow w = c.open();
        ASSERT_NE(w.window, nullptr) << ::testing::PrintToString(BoxTexts());
        ASSERT_FALSE(w.rows->IsEmpty());
        w.window->activateWindow();

        if (w.recInfo) {
            if (w.elsewhere) {
                w.elsewhere->setFocus();
                w.recInfo->trigger();
                EXPECT_FALSE(RecordInfoShowing()) << "F3 belongs to the grid";
            }
            w.grid->setFocus();
            w.recInfo->trigger();
            ASSERT_TRUE(pumpFor(kHungMs, [] { return RecordInfoShowing(); }));
            EXPECT_EQ(RecordInfoManager()->DataSet(), w.rows);
            RecordInfoManager()->CloseInspector();
            ASSERT_TRUE(pumpFor(kHungMs, [] { return !RecordInfoShowing(); }));
        }

        const std::vector<std::string> designed = ShownColumns(*w.grid);
        ASSERT_GE(designed.size(), 3u);
        TDBGridColumns& columns = w.grid->Columns();
        columns.Items(0)->SetVisible(false);
        columns.Move(columns.Count() - 1, 0);
        columns.Items(1)->Title().SetCaption("?");
        ASSERT_NE(ShownColumns(*w.grid), designed);
        w.defColumns->trigger();
        EXPECT_EQ(ShownColumns(*w.grid), designed);
        const QPointer<QWidget> window(w.window);
        window->close();
        ASSERT_TRUE(pumpFor(kHungMs, [&] { return !window || !window->isVisible(); }));
    }
}

}  // namespace
