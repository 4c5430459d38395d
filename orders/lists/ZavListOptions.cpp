/*
 * Moves the settings of the own-orders list into the dialog's controls and back. Showing the
 * dialog reads them from the list, and applying writes them there, while clearing puts defaults
 * into the controls without storing these settings. Radio button ids and row positions are
 * themselves the stored values, so both directions go by index. The period travels as day numbers
 * with the time of day in the fraction.
 */
#include "orders/lists/ZavListOptions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

#include "orders/lists/ZavList.h"
#include "session/client/TTorgClientParams.h"
#include "ui/layout/mxBDEFormCtrl.h"
#include "ui/properties/ListOptionsFrame.h"

namespace {

// Day number 0 of a TDateTime. Both conversions count from it, so 2.25 is 1 January 1900, 06:00,
// in either direction.
const QDate kDayZero(1899, 12, 30);

QDate DateOfValue(TDateTime value) { return kDayZero.addDays(static_cast<qint64>(std::floor(value))); }

QTime TimeOfValue(TDateTime value) {
    const double fraction = value - std::floor(value);
    // Rounding can lift a fraction just below 1 to 86400000 ms, a full day; the remainder turns
    // that into 0 and keeps the result within one day. 0.75 gives 64800000 ms, 18:00.
    return QTime(0, 0).addMSecs(static_cast<int>(std::lround(fraction * kMSecsPerDay)) % 86400000);
}

TDateTime ValueOf(const QDate& date, const QTime& time) {
    return static_cast<double>(kDayZero.daysTo(date)) + time.msecsSinceStartOfDay() / kMSecsPerDay;
}

QListWidget* CheckList(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromUtf8(name));
    for (const char* text : items) {
        auto* item = new QListWidgetItem(QString::fromUtf8(text), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // Room for all rows, the frame on both sides and 4 pixels more: six rows of 18 with a frame of
    // 1 give 108 + 2 + 4 = 114. The height is measured on row 0, so the items must be added first.
    list->setFixedHeight(list->sizeHintForRow(0) * static_cast<int>(items.size()) + 2 * list->frameWidth() + 4);
    return list;
}

// The row count sets the loop, so the array must hold at least that many values: 4 for the types,
// 6 for the states.
void SetChecks(QListWidget* list, const bool* values) {
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(values[i] ? Qt::Checked : Qt::Unchecked);
}

void GetChecks(const QListWidget* list, bool* values) {
    for (int i = 0; i < list->count(); ++i) values[i] = list->item(i)->checkState() == Qt::Checked;
}

}  // namespace

TDateTimeLimit::TDateTimeLimit(QWidget* box, QBoxLayout* row, const char* name, const char* timeName) {
    Checked = new QCheckBox(box);
    Checked->setObjectName(QString::fromUtf8(name) + QStringLiteral("Checked"));
    Date = new QDateEdit(box);
    Date->setObjectName(QString::fromUtf8(name));
    Date->setCalendarPopup(true);
    Date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    Time = new QTimeEdit(box);
    Time->setObjectName(QString::fromUtf8(timeName));
    Time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    row->addWidget(Checked);
    row->addWidget(Date);
    row->addWidget(Time);
}

void TDateTimeLimit::Show(TDateTime value, bool on) {
    Date->setDate(DateOfValue(value));
    Time->setTime(TimeOfValue(value));
    Checked->setChecked(on);
}

void TDateTimeLimit::Reset(const QTime& time) {
    Date->setDate(QDate::currentDate());
    Time->setTime(time);
    Checked->setChecked(false);
}

// Given whether or not the check box is on, so a limit that is switched off still shows its date
// and time at the next opening.
TDateTime TDateTimeLimit::Value() const { return ValueOf(Date->date(), Time->time()); }

bool TDateTimeLimit::On() const { return Checked->isChecked(); }

Tfor_ZavListOptions::Tfor_ZavListOptions(Tfor_ZavList& list)
    : TListOptionsDialog(list, *list.frame_List_1_1, "for_ZavListOptions", "Управление списком заявок"), list_(list) {
    auto* body = new QGridLayout;
    auto* operBox = new QGroupBox(QStringLiteral("Операция "), this);
    operBox->setObjectName(QStringLiteral("gbOper"));
    auto* operColumn = new QVBoxLayout(operBox);
    rgOper = new QButtonGroup(this);
    rgOper->setObjectName(QStringLiteral("rgOper"));
    // The ids run 0, 1, 2 in the order of the captions and go into ZOper unchanged. Likewise row i
    // of the check lists below is ZTypes[i] or ZState[i], so captions cannot be reordered alone.
    int id = 0;
    for (const char* text : {"Любая", "Продать", "Купить"}) {
        auto* button = new QRadioButton(QString::fromUtf8(text), operBox);
        rgOper->addButton(button, id++);
        operColumn->addWidget(button);
    }
    operColumn->addStretch();
    body->addWidget(operBox, 0, 0);
    ZavTypes = CheckList(this, "ZavTypes", {"Стандартная", "С условием", "Адресная", "Неконкурентная"});
    body->addWidget(ZavTypes, 0, 1);
    ZavStates =
        CheckList(this, "ZavStates",
                  {"Обработана", "Не обработана", "Часть от сделки", "Ждет подтверж.", "Блокирована", "Аннулирована"});
    body->addWidget(ZavStates, 0, 2);

    auto* numberRow = new QHBoxLayout;
    numberRow->addWidget(new QLabel(QStringLiteral("Заявка:"), this));
    ZavNumb1 = new QLineEdit(this);
    ZavNumb1->setObjectName(QStringLiteral("ZavNumb1"));
    ZavNumb2 = new QLineEdit(this);
    ZavNumb2->setObjectName(QStringLiteral("ZavNumb2"));
    numberRow->addWidget(ZavNumb1, 2);
    numberRow->addWidget(ZavNumb2, 1);
    body->addLayout(numberRow, 1, 0, 1, 3);

    auto* period = new QGroupBox(QStringLiteral("Период (начало, конец) "), this);
    period->setObjectName(QStringLiteral("gbPeriod"));
    auto* periodRow = new QHBoxLayout(period);
    Beg = TDateTimeLimit(period, periodRow, "BegDate", "BegTime");
    periodRow->addSpacing(12);
    End = TDateTimeLimit(period, periodRow, "EndDate", "EndTime");
    body->addWidget(period, 2, 0, 1, 3);
    // Relies on the base class having given the dialog a QVBoxLayout; index 0 puts these controls
    // above what it already holds.
    static_cast<QVBoxLayout*>(layout())->insertLayout(0, body);
}

void Tfor_ZavListOptions::showEvent(QShowEvent* event) {
    TListOptionsDialog::showEvent(event);
    if (QAbstractButton* b = rgOper->button(list_.ZOper)) b->setChecked(true);
    SetChecks(ZavTypes, list_.ZTypes.data());
    SetChecks(ZavStates, list_.ZState.data());
    ZavNumb1->setText(QString::fromStdString(list_.ZNumb1));
    ZavNumb2->setText(list_.ZNumb2 > 0 ? QString::number(list_.ZNumb2) : QString());
    Beg.Show(list_.BegDT, list_.BegDTcheck);
    End.Show(list_.EndDT, list_.EndDTcheck);
}

void Tfor_ZavListOptions::Clear() {
    frameListOptions1->ClearExecute();
    rgOper->button(0)->setChecked(true);
    // The same choice a new list starts with: every type, and of the states only the second, "Не
    // обработана".
    const bool types[] = {true, true, true, true};
    const bool states[] = {false, true, false, false, false, false};
    SetChecks(ZavTypes, types);
    SetChecks(ZavStates, states);
    ZavNumb1->setText(QString::fromStdString(TorgClientParams.schetprefix));
    ZavNumb2->clear();
    Beg.Reset(QTime(0, 0));
    End.Reset(QTime::currentTime());
}

void Tfor_ZavListOptions::Do_It() {
    TakeSelection();
    // checkedId() is -1 when no button is checked, which is stored as 0, "Любая".
    list_.ZOper = std::max(0, rgOper->checkedId());
    GetChecks(ZavTypes, list_.ZTypes.data());
    GetChecks(ZavStates, list_.ZState.data());
    list_.ZNumb1 = ZavNumb1->text().toStdString();
    bool ok = false;
    const int number = ZavNumb2->text().trimmed().toInt(&ok);
    // -1 stands for an empty field or text that is no whole number, and showEvent displays it as
    // an empty field: "120" is kept as 120, "12a" becomes -1.
    list_.ZNumb2 = ok ? number : -1;
    list_.BegDT = Beg.Value();
    list_.BegDTcheck = Beg.On();
    list_.EndDT = End.Value();
    list_.EndDTcheck = End.On();
    SaveActiveFormLayout(&list_);
    frameListOptions1->Do_ItExecute();
}
