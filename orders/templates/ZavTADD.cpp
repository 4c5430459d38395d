/*
 * Asks for a template's name and order count in a modal dialog and hands both back through the
 * caller's variables. The form only builds and sizes its boxes; ZavTAddDialog fills them, runs the
 * form and reads them after OK.
 */
#include "orders/templates/ZavTADD.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

constexpr int kIdentChars = 32;  // the characters of a template's name (its "ident" field)

}  // namespace

TZavTADDForm::TZavTADDForm(QWidget* parent) : QDialog(parent) {
    setObjectName("ZavTADDForm");
    setWindowTitle(QString::fromUtf8("Добавление шаблона заявки"));
    auto* layout = new QVBoxLayout(this);

    auto* fields = new QFormLayout;
    edIdent = new QLineEdit;
    edIdent->setObjectName("edIdent");
    // Needs edIdent to exist, as it measures that box's font.
    FitNameBox();
    fields->addRow(QString::fromUtf8("Имя шаблона заявки"), edIdent);
    edZCount = new QLineEdit(QStringLiteral("1"));
    edZCount->setObjectName("edZCount");
    // The pattern also accepts an empty box, so OK can be pressed without a count; ZavTAddDialog
    // turns that into 0. The box owns the validator.
    edZCount->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edZCount));
    fields->addRow(QString::fromUtf8("Количество заявок"), edZCount);
    layout->addLayout(fields);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btOK = new QPushButton(QStringLiteral("OK"));
    btOK->setObjectName("btOK");
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Отмена"));
    btCancel->setObjectName("btCancel");
    // The buttons are created without a parent; the layouts hand them to the dialog, which deletes
    // them.
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);

    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TZavTADDForm::FitNameBox() {
    // A name as long as the template table holds, an instrument's whole code among them, in view
    // at the box's font, with a character's height for its margins.
    const QFontMetrics metrics = edIdent->fontMetrics();
    edIdent->setMinimumWidth(metrics.horizontalAdvance(QString(kIdentChars, QLatin1Char('N'))) + metrics.height());
}

void TZavTADDForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Changing the minimum width does not alter the font, so this does not trigger itself again.
    if (event->type() == QEvent::FontChange) FitNameBox();
}

// On cancel both arguments keep their values. An empty name is passed on as it is, so the caller
// checks it.
bool ZavTAddDialog(std::string& name, std::int32_t& count) {
    TZavTADDForm form;
    form.edIdent->setText(QString::fromStdString(name));
    form.edZCount->setText(QString::number(count));
    if (form.exec() != QDialog::Accepted) return false;
    name = form.edIdent->text().trimmed().toStdString();
    bool ok = false;
    // toInt fails on an empty text and on a number too large for int: "12" gives 12, "99999999999"
    // gives 0. The caller has to expect 0.
    const int typed = form.edZCount->text().trimmed().toInt(&ok);
    count = ok ? typed : 0;
    return true;
}
