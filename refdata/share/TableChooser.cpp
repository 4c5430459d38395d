#include "refdata/share/TableChooser.h"

#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>

#include "foundation/MessageDialogs.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "ui/controls/ClientState.h"
#include "ui/grid/TCBaseTableForm.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/mxDBGrid.h"

namespace {

// Ends the run when the window is hidden (closed, or rejected at the program's end), and makes
// Enter on its grid the choice of the current row.
class TChooserWatch : public QObject {
public:
    TChooserWatch(TTCBaseTableForm* form, QEventLoop& loop) : form_(form), loop_(loop) {
        form->installEventFilter(this);
        form->DBGrid->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!form_) return false;
        if (watched == form_ && event->type() == QEvent::Hide && !form_->isVisible()) loop_.quit();
        if (watched == form_->DBGrid && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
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
    QEventLoop& loop_;
};

}  // namespace

TdatmodTorgClient* ReferenceDataModule() {
    if (!TablesInitialized()) {
        MessageDlgQuiet("Не проинициализированы таблицы.", "", TMsgDlgType::mtError, mbOK, 0);
        return nullptr;
    }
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
        QEventLoop loop;
        TChooserWatch watch(form, loop);
        QObject::connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
        form->ModalResult = 0;
        form->setWindowModality(Qt::ApplicationModal);
        form->show();
        form->raise();
        form->activateWindow();
        // The program's end rejects a modal window as it is shown.
        if (guard && guard->isVisible()) loop.exec();
    }
    const bool ok = guard && guard->ModalResult == mrOk;
    if (ok) chosen();
    if (guard) {
        if (guard->isVisible()) guard->close();
        guard->deleteLater();
    }
    return ok;
}
