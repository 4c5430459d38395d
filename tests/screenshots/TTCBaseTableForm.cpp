// The table window over the demo day's instruments, sorted by two columns, with a user filter
// (the counter's mark) and the edit panel open; and its filter and locate dialogs over three
// fields, one of them typed.
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/dataset/ClientDataSet.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/TCBaseTableForm.h"
#include "ui/grid/TCTableDialogs.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/layout/TAction.h"
#include "ui/properties/mxPropList.h"

namespace {

using screenshots::TReplica;

// The instruments with the record's name and lot in the edit panel.
class TSharesTableForm : public TTCBaseTableForm {
    Q_OBJECT
public:
    using TTCBaseTableForm::TTCBaseTableForm;

protected:
    void InitFields() override {
        TTCBaseTableForm::InitFields();
        FilterDefs = "Сессия; session; pkString; \nИнструмент; share; pkString; \nНазвание; name; pkString; ";
        LocateDefs = FilterDefs;
    }
    void CreateForm() override {
        TTCBaseTableForm::CreateForm();
        // The columns are as wide as their fields ask.
        for (const auto& [field, title] : {std::pair{"session", "Сессия"}, std::pair{"share", "Инструмент"},
                                           std::pair{"name", "Наименование"}, std::pair{"lot", "Лот"}}) {
            TColumn& column = DBGrid->Columns().Add();
            column.SetFieldName(field);
            column.Title().SetCaption(title);
        }
        auto* fields = new QFormLayout(P_Edit);
        name_ = new QLabel(P_Edit);
        lot_ = new QLabel(P_Edit);
        fields->addRow(QStringLiteral("Наименование:"), name_);
        fields->addRow(QStringLiteral("Лот:"), lot_);
        connect(acUpdateEditPanel, &QAction::triggered, this, [this] {
            TClientDataSet* ds = TableDataSet();
            if (!ds || ds->IsEmpty()) return;
            name_->setText(QString::fromStdString(ds->FieldByName("name").AsString()));
            lot_->setText(QString::fromStdString(ds->FieldByName("lot").AsString()));
        });
        resize(width(), fontMetrics().height() * 36);
    }

private:
    QLabel* name_ = nullptr;
    QLabel* lot_ = nullptr;
};

TSharesTableForm* SharesWindow(const TReplica& replica, const char* instance) {
    auto holder = replica.Table("tor_tab_share");
    TClientDataSet& shares = **holder;
    if (shares.IsEmpty()) throw std::runtime_error("в tor_tab_share нет инструментов");
    auto* form = TTCBaseTableForm::CreateForDataSet<TSharesTableForm>(nullptr, "Инструменты", instance, &shares, "");
    screenshots::KeepWith(form, std::move(holder));
    return form;
}

// The first instrument's session: a user filter that keeps rows.
std::string FirstSession(TTCBaseTableForm* form) {
    TClientDataSet* ds = form->TableDataSet();
    ds->First();
    return ds->FieldByName("session").AsString();
}

const screenshots::TScreenshot kWindow("TTCBaseTableForm", [](const TReplica& replica) -> QWidget* {
    TSharesTableForm* form = SharesWindow(replica, "SCREENSHOT");
    // Sorted as the user sorts: a click on the session's title, two on the instrument's.
    for (int column : {0, 1, 1}) emit form->DBGrid->horizontalHeader()->sectionClicked(column);
    form->ApplyFilter("[session] = '" + FirstSession(form) + "'");
    form->show();
    form->ShowEditPanel();
    screenshots::FitColumns(form, *form->DBGrid);
    return form;
});

// The dialog with its window: the window goes with the dialog.
template <class Dialog>
QWidget* DialogShot(const TReplica& replica, const char* instance, Dialog* (*open)(TSharesTableForm*)) {
    TSharesTableForm* form = SharesWindow(replica, instance);
    TClientDataSet* ds = form->TableDataSet();
    ds->First();
    const std::string share = ds->FieldByName("share").AsString();
    TmxPropList& props = std::is_same_v<Dialog, TTCTableFilterForm> ? *form->FilterProps : *form->LocateProps;
    props.LoadFromText(
        "Сессия; session; pkString; \nИнструмент; share; pkString; " + share + "\nНазвание; name; pkString; ", true);
    Dialog* dialog = open(form);
    QObject::connect(dialog, &QObject::destroyed, form, [form] { form->deleteLater(); });
    return dialog;
}

const screenshots::TScreenshot kFilter("TTCTableFilterForm", [](const TReplica& replica) -> QWidget* {
    return DialogShot<TTCTableFilterForm>(replica, "FILTER",
                                          [](TSharesTableForm* form) { return ShowFilterDialog(form, true); });
});

const screenshots::TScreenshot kLocate("TTCTableLocateForm", [](const TReplica& replica) -> QWidget* {
    return DialogShot<TTCTableLocateForm>(replica, "LOCATE",
                                          [](TSharesTableForm* form) { return ShowLocateDialog(form); });
});

}  // namespace

#include "TTCBaseTableForm.moc"
