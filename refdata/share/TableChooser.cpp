/*
 * Holds the steps that table windows share: getting the data module, adding grid columns and
 * running a window as a modal choice. A run installs a temporary key filter, clears ModalResult,
 * enters the nested loop and afterwards reads ModalResult as the answer. The window can vanish
 * during that loop, so both the key filter and the runner hold it through a QPointer.
 */
#include "refdata/share/TableChooser.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>

#include "foundation/MessageDialogs.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/ModalRun.h"
#include "ui/grid/TCBaseTableForm.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/mxDBGrid.h"

namespace {

// Makes Enter on the chooser's grid the choice of the current row.
class TChooserEnter : public QObject {
public:
    explicit TChooserEnter(TTCBaseTableForm* form) : form_(form) { form->DBGrid->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!form_) return false;
        if (watched == form_->DBGrid && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // With a closed or empty dataset there is no row to choose, so the key goes on to the
            // grid.
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && form_->TableDataSet() &&
                form_->TableDataSet()->Active() && !form_->TableDataSet()->IsEmpty()) {
                form_->ModalResult = mrOk;
                form_->close();
                return true;
            }
        }
        return false;
    }

private:
    QPointer<TTCBaseTableForm> form_;
};

}  // namespace

TdatmodTorgClient* ReferenceDataModule() {
    if (!TablesInitialized()) {
        MessageDlgQuiet("Не проинициализированы таблицы.", "", TMsgDlgType::mtError, mbOK, 0);
        return nullptr;
    }
    // The cast also yields null when the module is of another type, so callers must test the
    // result.
    return dynamic_cast<TdatmodTorgClient*>(torg_data_module());
}

void AddTableColumns(TTCBaseTableForm& form, const char* caption,
                     std::span<const std::pair<const char*, const char*>> columns) {
    form.setWindowTitle(QString::fromUtf8(caption));
    for (const auto& [field, title] : columns) {
        TColumn& column = form.DBGrid->Columns().Add();
        column.SetFieldName(field);
        column.Title().SetCaption(title);
    }
}

bool RunTableChooser(TTCBaseTableForm* form, const std::function<void()>& chosen) {
    const QPointer<TTCBaseTableForm> guard(form);
    {
        // The inner scope removes the key filter before the callback runs and the window is
        // closed.
        const TChooserEnter enter(form);
        // Clears an earlier result, so that a plain close cannot be taken for a choice.
        form->ModalResult = 0;
        RunModal(form);
    }
    const bool ok = guard && guard->ModalResult == mrOk;
    // Runs before the window is closed and freed, while its current row can still be read.
    if (ok) chosen();
    // Tested again because the callback may itself have destroyed the window.
    if (guard) {
        if (guard->isVisible()) guard->close();
        guard->deleteLater();
    }
    return ok;
}
