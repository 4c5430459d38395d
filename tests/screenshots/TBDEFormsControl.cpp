// The layout editor opened for a table window over the demo day's instruments, one picture per
// page: the window's form, its grids with the first column chosen, the registered windows, the
// store's rows, its management and the screen sizes.
#include <QApplication>
#include <QEvent>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/dataset/ClientDataSet.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/TCBaseTableForm.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/layout/BDEFormsControl.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

using screenshots::TReplica;

// Turns the editor to its page once it is shown. Installed after the run's own watcher, it sees
// the showing first, so that the page is turned before the picture is taken.
class TurnPageOnShow : public QObject {
public:
    TurnPageOnShow(int page, std::function<void(TBDEFormsControl&)> prepare)
        : page_(page), prepare_(std::move(prepare)) {
        qApp->installEventFilter(this);
    }
    ~TurnPageOnShow() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* editor = qobject_cast<TBDEFormsControl*>(watched);
        if (event->type() != QEvent::Show || !editor || done_) return false;
        done_ = true;
        QTimer::singleShot(0, editor, [this, editor] {
            editor->PageControl1->setCurrentIndex(page_);
            if (prepare_) prepare_(*editor);
        });
        return false;
    }

private:
    int page_;
    std::function<void(TBDEFormsControl&)> prepare_;
    bool done_ = false;
};

// The instruments with three titled columns.
class TLayoutSharesForm : public TTCBaseTableForm {
    Q_OBJECT
public:
    using TTCBaseTableForm::TTCBaseTableForm;

protected:
    void CreateForm() override {
        TTCBaseTableForm::CreateForm();
        for (const auto& [field, title] :
             {std::pair{"share", "Инструмент"}, std::pair{"name", "Наименование"}, std::pair{"lot", "Лот"}}) {
            TColumn& column = DBGrid->Columns().Add();
            column.SetFieldName(field);
            column.Title().SetCaption(title);
        }
    }
};

// The editor of a table window over the instruments, on the page; modal, so nullptr.
QWidget* EditorOnPage(const TReplica& replica, int page, std::function<void(TBDEFormsControl&)> prepare = {}) {
    auto holder = replica.Table("tor_tab_share");
    TClientDataSet& shares = **holder;
    if (shares.IsEmpty()) throw std::runtime_error("в tor_tab_share нет инструментов");
    auto* form = TTCBaseTableForm::CreateForDataSet<TLayoutSharesForm>(nullptr, "Инструменты", "LAYOUT", &shares, "");
    form->show();
    TurnPageOnShow turn(page, std::move(prepare));
    const bool shown = EditFormSettings(FormHandle(form));
    delete form;
    if (!shown) throw std::runtime_error("редактор не открыт");
    return nullptr;
}

const screenshots::TScreenshot kForm("TBDEFormsControl",
                                     [](const TReplica& replica) { return EditorOnPage(replica, 0); });

const screenshots::TScreenshot kGrids("TBDEFormsControl.Grids", [](const TReplica& replica) {
    return EditorOnPage(replica, 1, [](TBDEFormsControl& editor) { editor.ShowGridColumns(0); });
});

const screenshots::TScreenshot kActive("TBDEFormsControl.ActiveForms",
                                       [](const TReplica& replica) { return EditorOnPage(replica, 2); });

const screenshots::TScreenshot kContents("TBDEFormsControl.DBContents",
                                         [](const TReplica& replica) { return EditorOnPage(replica, 3); });

const screenshots::TScreenshot kManage("TBDEFormsControl.DBManage",
                                       [](const TReplica& replica) { return EditorOnPage(replica, 4); });

const screenshots::TScreenshot kScreens("TBDEFormsControl.Screens", [](const TReplica& replica) {
    return EditorOnPage(replica, 5, [](TBDEFormsControl& editor) {
        // The lists as they are after a copy: the screen sizes of the rows the run has written.
        editor.CollectScreenKeys();
        editor.InitScreensPage();
        if (editor.LB_CopyScreens->count() == 0) return;
        editor.LB_CopyScreens->setCurrentRow(0);
        editor.LB_CopyScreens->item(0)->setCheckState(Qt::Checked);
    });
});

}  // namespace

#include "TBDEFormsControl.moc"
