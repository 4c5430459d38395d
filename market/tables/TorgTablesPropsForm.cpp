/*
 * Builds the filter dialog for one of three tables and carries the filter between the tables
 * window and the controls. The constructor fixes the kind, builds the controls, loads the current
 * filter and only then greys the apply button, because loading runs the same change handlers as
 * the user's edits. ControlsFilter is the single way back: Apply stores its result as the active
 * filter and reopens the table, SaveDefaults stores it as the default. The chosen instrument lives
 * in session_ and share_, not in a control.
 */
#include "market/tables/TorgTablesPropsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

#include "foundation/mxCDSTable.h"
#include "foundation/mxWordProcs.h"
#include "market/tables/TorgTables.h"
#include "orders/launcher/TablePickers.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "ui/controls/TextRoutines.h"
#include "ui/controls/WaitCursor.h"
#include "ui/controls/mxVCL.h"

namespace {

constexpr const char* kWhat[] = {"сделки", "цены", "индексы"};
constexpr const char* kRadio[] = {"Показывать сделки за", "Показывать цены за", "Показывать индексы за"};

// The day numbers of the date-time values (days since 30.12.1899) and the calendar's dates.
const QDate kDayZero(1899, 12, 30);
// Floor drops the time of day: 45000.5 gives day 45000, which is 15.03.2023.
QDate ToQDate(TDateTime value) { return kDayZero.addDays(static_cast<qint64>(std::floor(value))); }
// The result is a whole number of days, so a range end loaded as 45000.5 comes back from the
// dialog as 45000.0.
TDateTime FromQDate(const QDate& date) { return static_cast<double>(kDayZero.daysTo(date)); }

}  // namespace

// TorgTable is clamped to 1..3 because kind_ - 1 indexes kWhat and kRadio: 0 becomes 1 and 7
// becomes 3. It is read once, so a later change in the owner does not reach an open dialog.
TTorgTablesPropsForm::TTorgTablesPropsForm(TTorgTablesForm* owner)
    : QDialog(owner), owner_(owner), kind_(static_cast<TTorgTableKind>(std::clamp(owner->TorgTable, 1, 3))) {
    setObjectName(QStringLiteral("TorgTablesPropsForm"));
    BuildControls();
    LoadFilter();
    btnApply->setEnabled(false);
    UpdateCaption();
}

// Creates the index combo for kTorgIndex and the instrument controls for the other kinds. The
// members of the group not built stay null, so code touching them must test the kind or the
// pointer first.
void TTorgTablesPropsForm::BuildControls() {
    auto* column = new QVBoxLayout(this);
    auto* dates = new QGroupBox(this);
    dates->setObjectName(QStringLiteral("gbDates"));
    auto* grid = new QGridLayout(dates);
    rbPeriod = new QRadioButton(QString::fromUtf8(kRadio[kind_ - 1]), dates);
    rbPeriod->setObjectName(QStringLiteral("rbPeriod"));
    cbPeriod = new QComboBox(dates);
    cbPeriod->setObjectName(QStringLiteral("cbPeriod"));
    FillPeriodCombo(cbPeriod);
    rbRange = new QRadioButton(QStringLiteral("Начало периода"), dates);
    rbRange->setObjectName(QStringLiteral("rbRange"));
    const std::vector<int> days = TorgTableDays(kind_ == kTorgSdels  ? "tor_tab_sdel_all"
                                                : kind_ == kTorgCens ? "tor_tab_cen_day"
                                                                     : "tor_tab_index");
    const auto datePair = [&](const char* editName, const char* comboName, QDateEdit*& edit, QComboBox*& combo) {
        edit = new QDateEdit(dates);
        edit->setObjectName(QString::fromUtf8(editName));
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        edit->setCalendarPopup(true);
        combo = new QComboBox(dates);
        combo->setObjectName(QString::fromUtf8(comboName));
        FillDateCombo(combo, days);
        // The picker takes the height of the date list beside it.
        edit->setFixedHeight(combo->sizeHint().height());
        // edit and combo are captured by value because this handler outlives the call of datePair.
        // activated fires only on the user's choice, so ComboSelectDate in LoadFilter does not
        // write back into the date edit.
        connect(combo, &QComboBox::activated, this, [this, edit, combo] {
            edit->setDate(ToQDate(ComboGetDate(combo)));
            edit->setFocus();
            // Picking the date the edit already shows emits no dateChanged, so the change is
            // reported here as well.
            Changed();
        });
        // The date list does not follow a date typed here; ControlsFilter reads the edits, and the
        // list only helps to fill them.
        connect(edit, &QDateEdit::dateChanged, this, &TTorgTablesPropsForm::Changed);
    };
    datePair("dtpBegin", "cbDateBegin", dtpBegin, cbDateBegin);
    datePair("dtpEnd", "cbDateEnd", dtpEnd, cbDateEnd);
    grid->addWidget(rbPeriod, 0, 0);
    grid->addWidget(cbPeriod, 0, 1, 1, 2);
    grid->addWidget(rbRange, 1, 0);
    grid->addWidget(dtpBegin, 1, 1);
    grid->addWidget(cbDateBegin, 1, 2);
    auto* endLabel = new QLabel(QStringLiteral("Конец периода"), dates);
    endLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(endLabel, 2, 0);
    grid->addWidget(dtpEnd, 2, 1);
    grid->addWidget(cbDateEnd, 2, 2);
    column->addWidget(dates);

    auto* share = new QGroupBox(this);
    share->setObjectName(QStringLiteral("gbShare"));
    auto* shareBox = new QGridLayout(share);
    if (kind_ == kTorgIndex) {
        shareBox->addWidget(new QLabel(QStringLiteral("Тип индекса"), share), 0, 0);
        cbIndexTip = new QComboBox(share);
        cbIndexTip->setObjectName(QStringLiteral("cbIndexTip"));
        // LoadFilter and ControlsFilter rely on this order: index 1 is "1", index 2 is "2",
        // anything else stands for "*". The items go in before the connect, so selecting the first
        // one does not call Changed.
        cbIndexTip->addItems({QStringLiteral("все"), QStringLiteral("1"), QStringLiteral("2")});
        connect(cbIndexTip, &QComboBox::currentIndexChanged, this, &TTorgTablesPropsForm::Changed);
        shareBox->addWidget(cbIndexTip, 0, 1);
        shareBox->setColumnStretch(1, 1);
    } else {
        chbShare = new QCheckBox(QStringLiteral("Товар"), share);
        chbShare->setObjectName(QStringLiteral("chbShare"));
        connect(chbShare, &QCheckBox::toggled, this, &TTorgTablesPropsForm::Changed);
        btnSelectShare = new QPushButton(QStringLiteral("Выбор ЦБ..."), share);
        btnSelectShare->setObjectName(QStringLiteral("btnSelectShare"));
        connect(btnSelectShare, &QPushButton::clicked, this, &TTorgTablesPropsForm::SelectShareClicked);
        lbShareDescr = new QLabel(share);
        lbShareDescr->setObjectName(QStringLiteral("lbShareDescr"));
        lbShareDescr->setMinimumWidth(fontMetrics().horizontalAdvance(QString(40, QLatin1Char('x'))));
        lbSession = new QLabel(share);
        lbSession->setObjectName(QStringLiteral("lbSession"));
        shareBox->addWidget(chbShare, 0, 0);
        shareBox->addWidget(btnSelectShare, 0, 1, Qt::AlignRight);
        shareBox->addWidget(lbShareDescr, 1, 0, 1, 2);
        shareBox->addWidget(lbSession, 2, 0, 1, 2);
    }
    column->addWidget(share);

    auto* buttons = new QHBoxLayout();
    btnDefault = new QPushButton(QStringLiteral("По умолчанию"), this);
    btnDefault->setObjectName(QStringLiteral("btnDefault"));
    btnDefault->setToolTip(QStringLiteral("Сохранить параметры отбора\r\nв качестве параметров по умолчанию"));
    btnApply = new QPushButton(QStringLiteral("Применить"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnDefault);
    buttons->addStretch(1);
    for (QPushButton* b : {btnOK, btnApply, btnCancel}) buttons->addWidget(b);
    column->addLayout(buttons);
    connect(btnDefault, &QPushButton::clicked, this, &TTorgTablesPropsForm::SaveDefaults);
    connect(btnApply, &QPushButton::clicked, this, &TTorgTablesPropsForm::Apply);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        Apply();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // One connection covers both radio buttons: they share a parent and exclude each other, so
    // choosing rbRange toggles rbPeriod off.
    connect(rbPeriod, &QRadioButton::toggled, this, &TTorgTablesPropsForm::DateTypeChanged);
    connect(cbPeriod, &QComboBox::currentIndexChanged, this, &TTorgTablesPropsForm::Changed);
}

void TTorgTablesPropsForm::LoadFilter() {
    const TTorgTableFilter& f = owner_->FilterOf(kind_);
    if (kind_ == kTorgIndex) {
        cbIndexTip->setCurrentIndex(f.session == "1" ? 1 : f.session == "2" ? 2 : 0);
    } else {
        if (TorgShareFilterOn(f)) {
            session_ = f.session;
            share_ = f.share;
            chbShare->setChecked(true);
        } else {
            // The current row's instrument is offered, the switch left off.
            TCDSTable& t = owner_->TableOf(kind_);
            // An open table without rows has no current row to read; session_ then stays "*" and
            // share_ empty.
            if (t.Active() && !t.IsEmpty()) {
                const TField* s = t.FindField("session");
                const TField* sh = t.FindField("share");
                if (s && sh) {
                    session_ = s->AsString();
                    share_ = sh->AsString();
                }
            }
        }
        ShowShare();
    }
    rbPeriod->setChecked(f.dateType == 0);
    rbRange->setChecked(f.dateType != 0);
    // Period and range are both loaded whichever is in force, so switching the radio button shows
    // the stored values.
    ComboSetIndex(cbPeriod, f.datePeriod);
    dtpBegin->setDate(ToQDate(f.range.begin));
    dtpEnd->setDate(ToQDate(f.range.end));
    ComboSelectDate(cbDateBegin, f.range.begin);
    ComboSelectDate(cbDateEnd, f.range.end);
    // Called directly because rbPeriod starts unchecked: with a range filter its setChecked(false)
    // emits no toggled, and the period combo would stay enabled.
    DateTypeChanged();
}

void TTorgTablesPropsForm::ShowShare() {
    if (!lbShareDescr) return;
    if (IsAllMark(share_)) {
        lbShareDescr->setText(QStringLiteral("Не определена"));
        lbSession->clear();
        return;
    }
    std::string descr;
    // With no module of this type the cast gives null, descr stays empty and the share code itself
    // is shown below.
    if (auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module()))
        module->GetShareDescription("F", torg_first_char(session_), share_, descr);
    lbShareDescr->setText(QString::fromStdString(descr.empty() ? share_ : descr));
    lbSession->setText(QString::fromStdString("Сессия " + session_));
}

void TTorgTablesPropsForm::DateTypeChanged() {
    const bool period = rbPeriod->isChecked();
    cbPeriod->setEnabled(period);
    for (QWidget* w : std::initializer_list<QWidget*>{dtpBegin, dtpEnd, cbDateBegin, cbDateEnd}) w->setEnabled(!period);
    Changed();
}

void TTorgTablesPropsForm::Changed() {
    if (btnApply) btnApply->setEnabled(true);
}

void TTorgTablesPropsForm::SelectShareClicked() {
    // SelectShare works on copies, so a false answer leaves session_ and share_ as they were.
    std::string session = session_, share = share_;
    if (!SelectShare(session, share)) return;
    if (session == session_ && share == share_) return;
    // The checkbox is left alone: until chbShare is ticked, ControlsFilter does not use this pair.
    session_ = session;
    share_ = share;
    ShowShare();
    Changed();
}

TTorgTableFilter TTorgTablesPropsForm::ControlsFilter() const {
    TTorgTableFilter f;
    f.dateType = rbPeriod->isChecked() ? 0 : 1;
    f.datePeriod = ComboGetIndex(cbPeriod);
    f.range = {FromQDate(dtpBegin->date()), FromQDate(dtpEnd->date())};
    if (kind_ == kTorgIndex) {
        const int i = cbIndexTip->currentIndex();
        // assign(1, c) makes a text of one character: index 2 gives "2", index 0 or no selection
        // (-1) gives "*".
        f.session.assign(1, i == 1 ? '1' : i == 2 ? '2' : '*');
    } else {
        f.useShare = chbShare->isChecked();
        if (f.useShare) {
            f.session = session_;
            f.share = share_;
        }
    }
    return f;
}

void TTorgTablesPropsForm::Apply() {
    WaitCursor wait;
    // The filter has to be stored before the table is reopened with it, and the caption comes
    // later still because it shows the new record count.
    owner_->FilterOf(kind_) = ControlsFilter();
    owner_->OpenDataSet(kind_, true);
    owner_->UpdateCaption();
    UpdateCaption();
    btnApply->setEnabled(false);
}

// Leaves the active filter, the table and btnApply as they are, so pending changes can still be
// applied.
void TTorgTablesPropsForm::SaveDefaults() { owner_->DefFilterOf(kind_) = ControlsFilter(); }

void TTorgTablesPropsForm::UpdateCaption() {
    const int count = owner_->RecordCountOf(kind_);
    std::string word;
    PluralWord("", "записей", "запись", count, "записи", "записей", word);
    char text[256];
    // The joined std::string lives until the end of this statement, so its c_str() is valid for
    // the call. For kind 2 the title begins "Отбор - цены - ", followed by the count and the word;
    // snprintf cuts whatever goes beyond 255 bytes.
    std::snprintf(text, sizeof text, "%s - %d %s", (std::string("Отбор - ") + kWhat[kind_ - 1]).c_str(), count,
                  word.c_str());
    setWindowTitle(QString::fromUtf8(text));
}
