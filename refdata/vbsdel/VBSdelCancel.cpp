/*
 * Lets the user enter the number and date of a cancellation agreement and sends them, with the
 * deal's number, to the server. ShowData copies a deal into data_ and the controls. On the action,
 * the base window's RunExecute first runs the check, which reads the controls back into data_, and
 * then the call, which stores the answered number and status in data_ and shows them. CreateForm
 * must have run before ShowData, because it makes the controls that ShowData fills.
 */
#include "refdata/vbsdel/VBSdelCancel.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "foundation/mxDates.h"
#include "refdata/vbsdel/VBSdelControls.h"
#include "ui/layout/TAction.h"

namespace {

constexpr char kCaption[] = "Расторжение сделки";

// The window while it lives.
QPointer<TVBSdelCancelForm> gCancel;

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void TVBSdelCancelForm::InitFields() {
    TVBSdelCallForm::InitFields();
    VBSdelDataInit(data_);
}

void TVBSdelCancelForm::CreateForm() {
    TVBSdelCallForm::CreateForm();
    setWindowTitle(Q(kCaption));
    // This window sets no condition of its own for writing, so only a waiting call disables the
    // action.
    CreateExecute("Записать расторжение", [] { return true; });
    connect(acExecute, &QAction::triggered, this, [this] { acExecuteExecute(); });

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("P_Body"));
    auto* grid = new QGridLayout(body);
    ED_sdel = new QLineEdit(body);
    ED_sdel->setObjectName(QStringLiteral("ED_sdel"));
    ED_sdel->setReadOnly(true);
    FitVBNumber(ED_sdel);
    P_status = new QLabel(body);
    P_status->setObjectName(QStringLiteral("P_status"));
    P_status->setToolTip(QStringLiteral("Статус сделки"));
    grid->addWidget(new QLabel(QStringLiteral("Номер"), body), 0, 0);
    grid->addWidget(ED_sdel, 0, 1);
    grid->addWidget(P_status, 0, 2);
    ED_num_can = new QLineEdit(body);
    ED_num_can->setObjectName(QStringLiteral("ED_num_can"));
    grid->addWidget(new QLabel(QStringLiteral("Номер соглашения о расторжении внебиржевой сделки"), body), 1, 0);
    grid->addWidget(ED_num_can, 1, 1, 1, 2);
    DP_dat_can = MakeVBDatePicker(body, "DP_dat_can");
    grid->addWidget(new QLabel(QStringLiteral("Дата соглашения о расторжении внебиржевой сделки"), body), 2, 0);
    grid->addWidget(DP_dat_can, 2, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);
    layout()->addWidget(body);
    resize(fontMetrics().averageCharWidth() * 90, fontMetrics().height() * 10);
}

void TVBSdelCancelForm::ShowData(const TVBSdelData& data) {
    data_ = data;
    ED_sdel->setText(Q(data_.sdel));
    ShowVBStatus(P_status, data_.status);
    ED_num_can->setText(Q(data_.num_can));
    SetVBPickerDate(DP_dat_can, data_.dat_can);
}

void TVBSdelCancelForm::ControlsToData() {
    data_.sdel = ED_sdel->text().toStdString();
    data_.num_can = ED_num_can->text().toStdString();
    data_.dat_can = VBPickerDate(DP_dat_can);
    // The call sends this text rather than the date value, so it is derived again each time the
    // controls are read.
    data_.s_dat_can = DateTimeToISO(data_.dat_can);
}

void TVBSdelCancelForm::acExecuteExecute() {
    TVBSdelData sent;
    const auto check = [&]() -> std::string {
        ControlsToData();
        if (data_.num_can.empty()) return "Не задан номер документа";
        // Before 7 January 1900: no day was chosen.
        if (data_.dat_can < 8) return "Не задана дата документа";
        // Cleaning works on a copy, so data_ and the edits keep the text as typed. An unfit left
        // empty means no refusal, and the call goes ahead.
        sent = data_;
        std::string unfit;
        CleanVBSdelTexts(sent, kVBSdelCancelTexts, unfit);
        return unfit;
    };
    // RunExecute runs check before the call and both before it returns, so sent is filled when the
    // call reads it and outlives both lambdas.
    RunExecute(kCaption, check, [&] {
        if (!ExecVBSdelCall("art_sp_vb_sdel_cancel", {sent.sdel, sent.num_can, sent.s_dat_can}, data_)) return false;
        ED_sdel->setText(Q(data_.sdel));
        ShowVBStatus(P_status, data_.status);
        return true;
    });
}

TVBSdelCancelForm* VBSdelCancelWindow() { return gCancel; }

void ShowVBSdelCancel(const TVBSdelData& data) {
    // The QPointer turns null when the window is destroyed, and a new one is made then; a living
    // window just takes the new deal.
    if (!gCancel) gCancel = TTCBaseForm::Create<TVBSdelCancelForm>(nullptr, "", "NORMAL");
    gCancel->ShowData(data);
    gCancel->show();
    gCancel->raise();
    gCancel->activateWindow();
}
