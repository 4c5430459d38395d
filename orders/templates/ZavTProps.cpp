/*
 * Builds a dialog that edits three pauses of the template data and hands them back together. One
 * helper makes each row and ties its unit word to the number, so the word follows every change of
 * the value. The edits are filled once, from the settings, at construction; after that only OK
 * passes anything to the template data.
 */
#include "orders/templates/ZavTProps.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "orders/templates/ZavTMain.h"
#include "ui/controls/DialogButtons.h"

std::string ZavTMillisecondsWord(int value) {
    if (value == 1) return "миллисекунда";
    if (value >= 2 && value <= 4) return "миллисекунды";
    // Zero comes here too, as it is the lower bound of every edit.
    return "миллисекунд";
}

TZavTPropsForm::TZavTPropsForm(TZavTMainForm& data, QWidget* parent) : QDialog(parent), data_(data) {
    setObjectName(QStringLiteral("TZavTPropsForm"));
    setWindowTitle(QStringLiteral("Параметры"));
    auto* column = new QVBoxLayout(this);
    auto* rows = new QGridLayout;
    const TZavTSettings& settings = data_.Settings();
    // One row: the caption, the edit with its up-down buttons, the unit word that follows the value.
    auto addRow = [&](int row, const char* caption, const char* name, int maximum, int value, QLabel*& unit) {
        auto* label = new QLabel(QString::fromUtf8(caption), this);
        auto* edit = new QSpinBox(this);
        edit->setObjectName(QString::fromUtf8(name));
        // The range goes before the value: a spin box starts with 0 to 99 and clamps to it, so a
        // stored 3000 set first would become 99.
        edit->setRange(0, maximum);
        edit->setValue(value);
        label->setBuddy(edit);
        unit = new QLabel(this);
        // The first two letters are swapped and a suffix added: "edWriteTimeout" gives
        // "lbWriteTimeoutUnit".
        unit->setObjectName(QString::fromUtf8(name).replace(0, 2, QStringLiteral("lb")) + QStringLiteral("Unit"));
        // Wide enough for the longest form, so that the row does not jump as the value changes.
        unit->setMinimumWidth(unit->fontMetrics().horizontalAdvance(QStringLiteral("миллисекунды ")));
        // A local copy of the pointer, which the lambda keeps by value after this call has
        // returned.
        QLabel* shown = unit;
        auto follow = [shown](int v) { shown->setText(QString::fromStdString(ZavTMillisecondsWord(v))); };
        // The value was set before the connection below exists, so the first word has to be
        // written by hand.
        follow(value);
        connect(edit, &QSpinBox::valueChanged, shown, follow);
        rows->addWidget(label, row, 0);
        rows->addWidget(edit, row, 1);
        rows->addWidget(unit, row, 2);
        return edit;
    };
    edWriteTimeout =
        addRow(0, "Пауза между записями заявок", "edWriteTimeout", 500, settings.writetimeout, lbWriteTimeoutUnit);
    edDeleteTimeout = addRow(1, "Пауза между удалениями заявок", "edDeleteTimeout", 5000, settings.deletetimeout,
                             lbDeleteTimeoutUnit);
    edGroupStartTimeout = addRow(2, "Время ожидания начала групповой операции", "edGroupStartTimeout", 5000,
                                 settings.groupstarttimeout, lbGroupStartTimeoutUnit);
    column->addLayout(rows);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    const TDialogButtons okCancel = AddOkCancelButtons(this, buttons);
    btOK = okCancel.ok;
    btCancel = okCancel.cancel;
    column->addLayout(buttons);

    connect(btOK, &QPushButton::clicked, this, [this] {
        // A value typed but not yet taken by its edit counts as well.
        for (QSpinBox* edit : {edWriteTimeout, edDeleteTimeout, edGroupStartTimeout}) edit->interpretText();
        data_.SetTimes(edWriteTimeout->value(), edDeleteTimeout->value(), edGroupStartTimeout->value());
        accept();
    });
}
