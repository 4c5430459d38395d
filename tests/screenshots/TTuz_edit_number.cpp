// The number edit of each kind the trading windows use, with the live replica's values: the
// first order's price (grouped by thousands) and quantity (not grouped), the first
// instrument's lot, the first deal's time and day, beside the period and date combos of the
// settings windows (the dates those of the deals) and a navigator over the instruments. The
// edit is no window of its own: the form that shows it is named after its class.
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/Tu_ed1.h"
#include "ui/controls/mxDBNavigator.h"
#include "ui/controls/mxVCL.h"

namespace {

TTuz_edit_number* NumberEdit(QWidget* form, TTuz_edit_number_tip tip, int len, TTuz_edit_number_formats picfin,
                             int dec) {
    auto* edit = new TTuz_edit_number(form);
    edit->SetFormatEx(tip, len, picfin, dec);
    return edit;
}

// The first row of the table; the form shows no made-up values.
TClientDataSet& FirstRow(const screenshots::TReplicaTable& table, const char* name) {
    if (table->IsEmpty()) throw std::runtime_error(std::string("в ") + name + " нет строк");
    table->First();
    return *table;
}

// The days of the deals, the latest first, each once.
std::vector<int> DealDays(TClientDataSet& deals) {
    std::vector<int> days;
    for (deals.First(); !deals.Eof(); deals.Next())
        days.push_back(static_cast<int>(DateOf(deals.FieldByName("vdat").AsDateTime())));
    std::sort(days.begin(), days.end(), [](int a, int b) { return a > b; });
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

const screenshots::TScreenshot kShot("TTuz_edit_number", [](const screenshots::TReplica& replica) -> QWidget* {
    auto form = std::make_unique<QWidget>();
    form->setObjectName(QStringLiteral("TTuz_edit_number"));
    form->setWindowTitle(QStringLiteral("Поля ввода чисел и дат"));
    auto* layout = new QFormLayout(form.get());

    const std::unique_ptr<screenshots::TReplicaTable> orders = replica.Table("tor_tab_orders");
    TClientDataSet& order = FirstRow(*orders, "tor_tab_orders");
    TTuz_edit_number* price = NumberEdit(form.get(), ted_Fixed, 12, tfo_Get, 2);
    price->SetAsFloat(order.FieldByName("price").AsFloat());
    layout->addRow(QStringLiteral("Цена заявки:"), price);
    TTuz_edit_number* quantity = NumberEdit(form.get(), ted_Integer, 6, tfo_No, 0);
    quantity->SetAsInteger(order.FieldByName("qty").AsInteger());
    layout->addRow(QStringLiteral("Количество в заявке:"), quantity);

    const std::unique_ptr<screenshots::TReplicaTable> shares = replica.Table("tor_tab_share");
    TTuz_edit_number* lot = NumberEdit(form.get(), ted_Integer, 6, tfo_No, 0);
    lot->SetAsInteger(FirstRow(*shares, "tor_tab_share").FieldByName("lot").AsInteger());
    layout->addRow(QStringLiteral("Лот инструмента:"), lot);

    const std::unique_ptr<screenshots::TReplicaTable> deals = replica.Table("tor_tab_deals");
    const TDateTime dealTime = FirstRow(*deals, "tor_tab_deals").FieldByName("vdat").AsDateTime();
    TTuz_edit_number* time = NumberEdit(form.get(), ted_Time, 5, tfo_No, 0);
    time->SetAsDateTime(dealTime);
    layout->addRow(QStringLiteral("Время сделки:"), time);
    TTuz_edit_number* day = NumberEdit(form.get(), ted_Date, 10, tfo_No, 0);
    day->SetAsDateTime(DateOf(dealTime));
    layout->addRow(QStringLiteral("Торговый день:"), day);

    auto* period = new QComboBox(form.get());
    FillPeriodCombo(period);
    ComboSetIndex(period, 0);
    layout->addRow(QStringLiteral("Период:"), period);
    auto* dates = new QComboBox(form.get());
    FillDateCombo(dates, DealDays(**deals));
    ComboSelectDate(dates, dealTime);
    layout->addRow(QStringLiteral("Дата сделок:"), dates);

    // The replica is the server's: the navigator only walks it, and the name follows its row.
    TClientDataSet& instruments = **screenshots::KeepWith(form.get(), replica.Table("tor_tab_instr"));
    auto* source = new TDataSource(form.get());
    source->SetDataSet(&instruments);
    auto* navigator = new TmxDBNavigator(form.get());
    navigator->SetVisibleButtons(TmxDBNavigator::Buttons(
        {TmxDBNavigator::nbFirst, TmxDBNavigator::nbPrior, TmxDBNavigator::nbNext, TmxDBNavigator::nbLast}));
    navigator->SetDataSource(source);
    auto* name = new QLabel(form.get());
    TClientDataSet* rows = &instruments;
    const auto showName = [name, rows] {
        name->setText(
            QString::fromStdString(rows->FieldByName("kod").AsString() + " — " + rows->FieldByName("name").AsString()));
    };
    showName();
    QObject::connect(navigator, &TmxDBNavigator::OnClick, name, showName);
    auto* walk = new QHBoxLayout;
    walk->addWidget(navigator);
    walk->addWidget(name, 1);
    layout->addRow(QStringLiteral("Инструмент:"), walk);

    form->show();
    return form.release();
});

}  // namespace
