/*
 * Builds the settings dialog in code and moves text between its edits and the storage object. The
 * list kSettingEdits ties each edit to its setting, and FillEdits and btnSaveClick both walk it in
 * opposite directions. Showing the dialog fills the edits, and done saves them before the dialog
 * closes. A single window is kept for the whole program behind Window(), created on the first
 * request and deleted by autorize_tarvo_close_window.
 */
#include "crypto/for_autorize_tarvo.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "crypto/autorize_tarvo.h"

namespace {

// Each edit and the setting it shows; filling and saving both walk the list.
struct TSettingEdit {
    // Pointers to members, so one constant list serves whichever dialog and settings objects are
    // at hand. A new setting needs a row here as well as its edit in the constructor.
    QLineEdit* Tfor_autorize_tarvo::*edit;
    std::string TAutorizeTarvoSettings::*value;
};
constexpr TSettingEdit kSettingEdits[] = {
    {&Tfor_autorize_tarvo::ed_xran_path, &TAutorizeTarvoSettings::path_xran},
    {&Tfor_autorize_tarvo::ed_xran_name, &TAutorizeTarvoSettings::name_xran},
    {&Tfor_autorize_tarvo::ed_xran_criptokey, &TAutorizeTarvoSettings::xran_criptokey},
    {&Tfor_autorize_tarvo::ed_xran_path_verba_private, &TAutorizeTarvoSettings::xran_path_verba_private},
    {&Tfor_autorize_tarvo::ed_xran_path_verba_public, &TAutorizeTarvoSettings::xran_path_verba_public},
};

}  // namespace

// The edits stay empty here; showEvent fills them. Widgets get a Qt parent, directly or when their
// layout is installed, and are freed with the dialog.
Tfor_autorize_tarvo::Tfor_autorize_tarvo(Tautorize_tarvo_xran& xran, QWidget* parent) : QDialog(parent), xran_(xran) {
    setObjectName("for_autorize_tarvo");
    setWindowTitle(QStringLiteral("Упраление системой закрытия информации"));

    pcMain = new QTabWidget(this);
    auto* page = new QWidget(pcMain);
    auto* form = new QFormLayout;
    ed_xran_path = new QLineEdit(page);
    ed_xran_name = new QLineEdit(page);
    ed_xran_criptokey = new QLineEdit(page);
    form->addRow(QStringLiteral("Путь на хранилище"), ed_xran_path);
    form->addRow(QStringLiteral("Имя хранилища"), ed_xran_name);
    form->addRow(QStringLiteral("Стандартный ключ"), ed_xran_criptokey);
    auto* verba = new QGroupBox(QStringLiteral("Верба"), page);
    auto* verbaForm = new QFormLayout(verba);
    ed_xran_path_verba_private = new QLineEdit(verba);
    ed_xran_path_verba_public = new QLineEdit(verba);
    verbaForm->addRow(QStringLiteral("Путь на хранилище частных ключей"), ed_xran_path_verba_private);
    verbaForm->addRow(QStringLiteral("Путь на хранилище публичных ключей"), ed_xran_path_verba_public);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addLayout(form);
    pageLayout->addWidget(verba);
    pageLayout->addStretch();
    pcMain->addTab(page, QStringLiteral("Настройки"));

    btnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    btnExit = new QPushButton(QStringLiteral("В&ыход"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnExit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcMain);
    layout->addLayout(buttons);

    connect(btnSave, &QPushButton::clicked, this, &Tfor_autorize_tarvo::btnSaveClick);
    // reject leads to done, so this button saves as well.
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
}

void Tfor_autorize_tarvo::FillEdits() {
    const TAutorizeTarvoSettings s = xran_.Settings();
    for (const TSettingEdit& e : kSettingEdits) (this->*e.edit)->setText(QString::fromStdString(s.*e.value));
}

void Tfor_autorize_tarvo::btnSaveClick() {
    // Starts from default values, so a setting without a row in kSettingEdits would reach the
    // storage as its default and not as its present value.
    TAutorizeTarvoSettings s;
    for (const TSettingEdit& e : kSettingEdits) s.*e.value = (this->*e.edit)->text().toStdString();
    xran_.SaveSettings(s);
}

void Tfor_autorize_tarvo::showEvent(QShowEvent* event) {
    // Filled before the base class handles the event, and again on a later show, because a closed
    // window is only hidden and still holds its old text.
    FillEdits();
    QDialog::showEvent(event);
}

// Closing the window, Esc and the exit button all end here: each saves.
void Tfor_autorize_tarvo::done(int result) {
    // Saved first, because the base call hides the dialog and emits its finished signals; their
    // receivers then find the new values already handed over.
    btnSaveClick();
    QDialog::done(result);
}

namespace {

// QPointer turns null by itself when the window is deleted, so the next request makes a new window
// instead of using a dead pointer.
QPointer<Tfor_autorize_tarvo>& Window() {
    static QPointer<Tfor_autorize_tarvo> window;  // user-interface thread only
    return window;
}

}  // namespace

void autorize_tarvo_show() {
    Tautorize_tarvo_xran* xran = autorize_tarvo();
    if (!xran) return;
    // The window keeps a reference to the storage given at its creation, and later calls reuse
    // that window. It must therefore be deleted before that storage is freed.
    if (!Window()) Window() = new Tfor_autorize_tarvo(*xran);
    Window()->show();
    Window()->raise();
}

// Does nothing when no window was made, since deleting a null pointer is allowed.
void autorize_tarvo_close_window() { delete Window().data(); }
