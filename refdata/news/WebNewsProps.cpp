/*
 * Builds and runs the dialog that edits a news window's selection. The constructor fills the
 * controls from the window's Settings.Cur and only then connects their signals, so filling does
 * not count as an edit. After that an edit ends in Changed, which enables btnApply. Apply reads
 * the controls back through ReadControls, stores the selection and the text history in the window,
 * has it reopen its data and puts the new record count in the title. The window is both parent and
 * data source, so it must not be null.
 */
#include "refdata/news/WebNewsProps.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "foundation/mxCDSTable.h"
#include "foundation/mxWordProcs.h"
#include "platform/DateTime.h"
#include "refdata/news/WebNewsForm.h"
#include "ui/controls/mxVCL.h"

namespace {

// TDateTime counts days from 30 December 1899.
const QDate kEpoch(1899, 12, 30);

// The floor drops the time of day: 45000.75 gives day 45000, which is 15.03.2023.
QDate ToDate(double value) { return kEpoch.addDays(static_cast<qint64>(std::floor(value))); }
// The fraction of a day is rounded to whole seconds, not cut, because most minutes have no exact
// binary fraction: 605/1440 must come back as 36300 s, 10:05, and not as a second less. A fraction
// that rounds up to 86400 s wraps to 00:00, and the date from ToDate does not move with it.
QTime ToTime(double value) {
    const double fraction = value - std::floor(value);
    return QTime(0, 0).addSecs(static_cast<int>(std::llround(fraction * 86400)) % 86400);
}
// The inverse of ToDate and ToTime down to the minute: 18:30 adds 1110/1440 of a day. Seconds are
// dropped, in line with the HH:mm the time pickers show.
double FromDateTime(const QDate& date, const QTime& time) {
    return static_cast<double>(kEpoch.daysTo(date)) + (time.hour() * 60 + time.minute()) / 1440.0;
}

}  // namespace

TWebNewsPropsForm::TWebNewsPropsForm(TWebNewsForm* news) : QDialog(news), news_(news) {
    setObjectName(QStringLiteral("WebNewsPropsForm"));
    const TWebNewsFilter& f = news->Settings.Cur;
    auto* column = new QVBoxLayout(this);
    auto* dates = new QGridLayout;
    rbPeriod = new QRadioButton(QStringLiteral("Показывать новости за"), this);
    rbRange = new QRadioButton(QStringLiteral("Начало периода"), this);
    cbPeriod = new QComboBox(this);
    FillPeriodCombo(cbPeriod);
    ComboSetIndex(cbPeriod, f.DatePeriod);
    dtStartDate = new QDateEdit(this);
    dtEndDate = new QDateEdit(this);
    dtStartTime = new QTimeEdit(this);
    dtEndTime = new QTimeEdit(this);
    for (QDateEdit* d : {dtStartDate, dtEndDate}) {
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        d->setCalendarPopup(true);
    }
    for (QTimeEdit* t : {dtStartTime, dtEndTime}) t->setDisplayFormat(QStringLiteral("HH:mm"));
    // A bound of 0 counts as not set and is shown as today at 00:00.
    const double today = std::floor(Today());
    const double start = f.DateRange.begin != 0 ? f.DateRange.begin : today;
    const double end = f.DateRange.end != 0 ? f.DateRange.end : today;
    dtStartDate->setDate(ToDate(start));
    dtStartTime->setTime(ToTime(start));
    dtEndDate->setDate(ToDate(end));
    dtEndTime->setTime(ToTime(end));
    cbStartDays = new QComboBox(this);
    cbEndDays = new QComboBox(this);
    TIntArray days;
    CollectTableDates(news->TableDirectory(), news->TableName(), "vdat", &days);
    // A table the store keeps in memory has no file yet: the days of the items shown, newest first.
    if (days.empty())
        for (auto it = news->Items().rbegin(); it != news->Items().rend(); ++it) {
            // Items are cut to their day and entered once, so 45000.25 and 45000.75 share one
            // entry. The items run oldest first, hence the reverse walk.
            const auto day = static_cast<std::int32_t>(std::floor(it->vdat));
            if (std::find(days.begin(), days.end(), day) == days.end()) days.push_back(day);
        }
    for (QComboBox* list : {cbStartDays, cbEndDays}) {
        // The day number travels as item data, from which the handlers below set the date pickers.
        // Days of 0 or less are left out; an item without a date would otherwise be listed as
        // 30.12.1899.
        for (const std::int32_t day : days)
            if (day > 0) list->addItem(ToDate(day).toString(QStringLiteral("dd.MM.yyyy")), day);
        // Nothing is preselected: these lists only push a day into the date picker beside them,
        // and ReadControls does not read them.
        list->setCurrentIndex(-1);
        // The pickers are as high as the lists beside them.
        list->setFixedHeight(list->sizeHint().height());
    }
    for (QWidget* w : {static_cast<QWidget*>(dtStartDate), static_cast<QWidget*>(dtEndDate),
                       static_cast<QWidget*>(dtStartTime), static_cast<QWidget*>(dtEndTime)})
        w->setFixedHeight(cbStartDays->sizeHint().height());
    dates->addWidget(rbPeriod, 0, 0);
    dates->addWidget(cbPeriod, 0, 1, 1, 3);
    dates->addWidget(rbRange, 1, 0);
    dates->addWidget(dtStartDate, 1, 1);
    dates->addWidget(dtStartTime, 1, 2);
    dates->addWidget(cbStartDays, 1, 3);
    dates->addWidget(dtEndDate, 2, 1);
    dates->addWidget(dtEndTime, 2, 2);
    dates->addWidget(cbEndDays, 2, 3);
    column->addLayout(dates);

    auto* sources = new QHBoxLayout;
    cbIstoch = new QComboBox(this);
    // The texts double as keys: they are matched against WebNewsSourceName here and handed to
    // WebNewsSourceCode in ReadControls, so a changed spelling has to agree with both.
    cbIstoch->addItems(
        {QStringLiteral("все"), QStringLiteral("ИНТЕРФАКС"), QStringLiteral("АКМ"), QStringLiteral("ПРАЙМ-ТАСС")});
    // An empty code stands for all sources, entry 0. A name not in the list makes findText return
    // -1 and falls back to the same entry.
    const int source = f.Istoch.empty() ? 0 : cbIstoch->findText(QString::fromStdString(WebNewsSourceName(f.Istoch)));
    cbIstoch->setCurrentIndex(source < 0 ? 0 : source);
    sources->addWidget(cbIstoch);
    sources->addStretch(1);
    column->addLayout(sources);

    chLikeName = new QCheckBox(QStringLiteral("Показывать новости, содержащие строку"), this);
    chLikeName->setChecked(f.UseLikeName);
    column->addWidget(chLikeName);
    auto* names = new QHBoxLayout;
    cbLikeName = new QComboBox(this);
    cbLikeName->setEditable(true);
    cbLikeName->lineEdit()->setMaxLength(kNewsHistoryTextLength);
    for (const std::string& text : news->History) cbLikeName->addItem(QString::fromStdString(text));
    // With no history yet, the text in force is still offered in the list.
    if (news->History.empty() && !f.LikeName.empty()) cbLikeName->addItem(QString::fromStdString(f.LikeName));
    // Set after the entries, because the first item added to an empty combo box becomes current
    // and puts its own text into the edit line.
    cbLikeName->setEditText(QString::fromStdString(f.LikeName));
    btnClearNames = new QToolButton(this);
    btnClearNames->setText(QStringLiteral("X"));
    btnClearNames->setToolTip(QStringLiteral("Очистить список"));
    names->addWidget(cbLikeName, 1);
    names->addWidget(btnClearNames);
    column->addLayout(names);

    auto* buttons = new QHBoxLayout;
    btnDefault = new QPushButton(QStringLiteral("По умолчанию"), this);
    btnDefault->setToolTip(QStringLiteral("Сохранить параметры отбора\r\nв качестве параметров по умолчанию"));
    btnApply = new QPushButton(QStringLiteral("Применить"), this);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    buttons->addWidget(btnDefault);
    buttons->addStretch(1);
    buttons->addWidget(btnApply);
    buttons->addWidget(btnOK);
    column->addLayout(buttons);

    (f.DateType == 0 ? rbPeriod : rbRange)->setChecked(true);
    // Called by hand, since the toggled signal is not connected yet when the starting button is
    // checked.
    EnableRange();
    // One button's signal is enough: the two exclude each other, so rbPeriod toggles whichever way
    // the choice goes.
    connect(rbPeriod, &QRadioButton::toggled, this, [this] {
        EnableRange();
        Changed();
    });
    // The activated signal comes from the user's choice only, and also when the same day is chosen
    // again, so a date edited by hand can be put back. The time picker keeps its value.
    connect(cbStartDays, &QComboBox::activated, this, [this](int index) {
        dtStartDate->setDate(ToDate(cbStartDays->itemData(index).toInt()));
        dtStartDate->setFocus();
    });
    connect(cbEndDays, &QComboBox::activated, this, [this](int index) {
        dtEndDate->setDate(ToDate(cbEndDays->itemData(index).toInt()));
        dtEndDate->setFocus();
    });
    connect(cbPeriod, &QComboBox::currentIndexChanged, this, &TWebNewsPropsForm::Changed);
    connect(cbIstoch, &QComboBox::currentIndexChanged, this, &TWebNewsPropsForm::Changed);
    connect(chLikeName, &QCheckBox::toggled, this, &TWebNewsPropsForm::Changed);
    connect(cbLikeName, &QComboBox::editTextChanged, this, &TWebNewsPropsForm::Changed);
    for (QDateTimeEdit* e : std::initializer_list<QDateTimeEdit*>{dtStartDate, dtEndDate, dtStartTime, dtEndTime})
        connect(e, &QDateTimeEdit::dateTimeChanged, this, &TWebNewsPropsForm::Changed);
    // Only the dialog's list is emptied here; the window's History stays until Apply replaces it
    // with what the list then holds.
    connect(btnClearNames, &QToolButton::clicked, this, [this] {
        cbLikeName->clear();
        cbLikeName->setEditText({});
    });
    connect(btnApply, &QPushButton::clicked, this, &TWebNewsPropsForm::Apply);
    // OK applies even when nothing was edited, so the window reads its data again in that case
    // too.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        Apply();
        accept();
    });
    connect(btnDefault, &QPushButton::clicked, this, &TWebNewsPropsForm::SaveAsDefault);
    btnApply->setEnabled(false);
    UpdateCaption();
}

// Keeps the period list and the range controls mutually exclusive. Disabled controls keep their
// values, and ReadControls still reads them.
void TWebNewsPropsForm::EnableRange() {
    const bool range = rbRange->isChecked();
    cbPeriod->setEnabled(!range);
    for (QWidget* w :
         {static_cast<QWidget*>(dtStartDate), static_cast<QWidget*>(dtEndDate), static_cast<QWidget*>(dtStartTime),
          static_cast<QWidget*>(dtEndTime), static_cast<QWidget*>(cbStartDays), static_cast<QWidget*>(cbEndDays)})
        w->setEnabled(range);
}

// There is no comparison with the selection in force: an edit that restores the old value enables
// the button as well.
void TWebNewsPropsForm::Changed() {
    if (btnApply) btnApply->setEnabled(true);
}

// Both the period and the range are read whichever button is checked, and the text even when its
// box is off. The part not in use is thus stored too and reappears when the dialog is next opened.
TWebNewsFilter TWebNewsPropsForm::ReadControls() const {
    TWebNewsFilter f;
    f.DateType = rbPeriod->isChecked() ? 0 : 1;
    f.DatePeriod = static_cast<std::uint8_t>(ComboGetIndex(cbPeriod));
    f.DateRange.begin = FromDateTime(dtStartDate->date(), dtStartTime->time());
    f.DateRange.end = FromDateTime(dtEndDate->date(), dtEndTime->time());
    f.Istoch = WebNewsSourceCode(cbIstoch->currentText().toStdString());
    f.UseLikeName = chLikeName->isChecked();
    f.LikeName = cbLikeName->currentText().toStdString();
    return f;
}

void TWebNewsPropsForm::Apply() {
    // Qt stacks override cursors, so a return added before the end of this method must restore
    // this one first.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Must precede OpenDataSets, which works the selection out from the current settings.
    news_->Settings.Cur = ReadControls();
    std::vector<std::string> history;
    // The entries come from the combo box and not from the window's History, so that a list
    // cleared with the X button stays cleared.
    for (int i = 0; i < cbLikeName->count(); ++i) history.push_back(cbLikeName->itemText(i).toStdString());
    NewsHistoryAdd(history, news_->Settings.Cur.LikeName);
    // Clearing and refilling overwrite the edit line, so its text is kept and put back. Signals
    // are blocked meanwhile to keep the refill from reaching Changed.
    const QString text = cbLikeName->currentText();
    cbLikeName->blockSignals(true);
    cbLikeName->clear();
    for (const std::string& entry : history) cbLikeName->addItem(QString::fromStdString(entry));
    cbLikeName->setEditText(text);
    cbLikeName->blockSignals(false);
    // SaveHistory takes no list, so the window's member has to be replaced first.
    news_->History = history;
    news_->SaveHistory();
    news_->OpenDataSets(true, false);
    // Only after the reopening, which renews RecordCount.
    UpdateCaption();
    btnApply->setEnabled(false);
    QApplication::restoreOverrideCursor();
}

// Settings.Cur, the list on the screen and the state of btnApply stay as they are.
void TWebNewsPropsForm::SaveAsDefault() { news_->Settings.Def = ReadControls(); }

// Russian needs three noun forms by count: 1 запись, 3 записи, 5 записей.
void TWebNewsPropsForm::UpdateCaption() {
    std::string words;
    PluralWord("", "записей", "запись", news_->RecordCount, "записи", "записей", words);
    setWindowTitle(QString::fromStdString("Отбор - " + std::to_string(news_->RecordCount) + " " + words));
}
