/*
 * Edits a list window's selection through the shared options frame. Showing a dialog copies the
 * selection into the controls, and nothing goes back until Do_It runs, so cancelling leaves the
 * selection as it was. Applying stores the selection, saves the list window's layout and closes
 * the dialog with kApply, on which the list frame runs its filter again. The owner and the frame
 * are held by reference and must outlive the dialog.
 */
#include "ui/properties/ListOptionsDialogs.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "session/client/TTorgClientParams.h"
#include "ui/layout/mxBDEFormCtrl.h"
#include "ui/properties/ListFrame1.h"
#include "ui/properties/ListOptionsFrame.h"

TListOptionsDialog::TListOptionsDialog(TListFrameOwner& owner, Tframe_List_1& frame, const char* name,
                                       const char* caption)
    : QDialog(owner.ListWindow()), owner_(owner), frame_(frame) {
    setObjectName(QString::fromUtf8(name));
    setWindowTitle(QString::fromUtf8(caption));
    auto* column = new QVBoxLayout(this);
    frameListOptions1 = new TframeListOptions(this);
    column->addWidget(frameListOptions1);
    // The dialog's clear and apply come first and run the frame's own from there.
    disconnect(frameListOptions1->Clear, &QAction::triggered, frameListOptions1, nullptr);
    disconnect(frameListOptions1->Do_It, &QAction::triggered, frameListOptions1, nullptr);
    // The lambdas call the virtual methods when triggered, so the derived dialog's version runs.
    // Cancel keeps the frame's own connection.
    connect(frameListOptions1->Clear, &QAction::triggered, this, [this] { Clear(); });
    connect(frameListOptions1->Do_It, &QAction::triggered, this, [this] { Do_It(); });
    // Filled once here as well, so that the dialog's first size fits the list's sort orders.
    const TListSelection& sel = owner_.ListSelection();
    frameListOptions1->Init(sel.session, sel.share, &frame_, sel.order, sel.mode);
}

// Loads the selection on every showing, so edits left from a cancelled showing are dropped.
void TListOptionsDialog::showEvent(QShowEvent* event) {
    const TListSelection& sel = owner_.ListSelection();
    frameListOptions1->Init(sel.session, sel.share, &frame_, sel.order, sel.mode);
    QDialog::showEvent(event);
}

// Leaves schet1 and schet2 alone; the client dialog stores them itself.
void TListOptionsDialog::TakeSelection() {
    TListSelection& sel = owner_.ListSelection();
    sel.session = frameListOptions1->Session();
    sel.share = frameListOptions1->Share();
    sel.mode = static_cast<std::uint8_t>(frameListOptions1->Mode());
    sel.order = frameListOptions1->Order();
}

Tfor_SdelListOptions::Tfor_SdelListOptions(TListFrameOwner& owner, Tframe_List_1& frame)
    : TListOptionsDialog(owner, frame, "for_SdelListOptions", "Управление списком сделок") {}

void Tfor_SdelListOptions::Clear() {
    frameListOptions1->ClearExecute();
    // ClearExecute passes no list frame and keeps the sort entries; this call passes it, so they
    // are read anew.
    frameListOptions1->Init(std::string(1, '\0'), {}, &frame_, 0, 0);
}

void Tfor_SdelListOptions::Do_It() {
    // Must come before the dialog closes, because the list is filtered by the stored selection
    // once exec returns.
    TakeSelection();
    frameListOptions1->Do_ItExecute();
    SaveActiveFormLayout(owner_.ListWindow());
}

Tfor_ClientsListOptions::Tfor_ClientsListOptions(TListFrameOwner& owner, Tframe_List_1& frame)
    : TListOptionsDialog(owner, frame, "for_ClientsListOptions", "Управление списком клиентов") {
    auto* clientRow = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Клиент:"), this);
    edSelSchet1 = new QLineEdit(this);
    edSelSchet1->setObjectName(QStringLiteral("edSelSchet1"));
    edSelSchet2 = new QLineEdit(this);
    edSelSchet2->setObjectName(QStringLiteral("edSelSchet2"));
    label->setBuddy(edSelSchet1);
    clientRow->addWidget(label);
    clientRow->addWidget(edSelSchet1, 2);
    clientRow->addWidget(edSelSchet2, 1);
    // Index 0 puts the client row above the options frame. The cast holds because the base
    // constructor installed a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertLayout(0, clientRow);
}

void Tfor_ClientsListOptions::showEvent(QShowEvent* event) {
    const TListSelection& sel = owner_.ListSelection();
    edSelSchet1->setText(QString::fromStdString(sel.schet1));
    // A number of 0 or below shows as an empty field.
    edSelSchet2->setText(sel.schet2 > 0 ? QString::number(sel.schet2) : QString());
    TListOptionsDialog::showEvent(event);
}

void Tfor_ClientsListOptions::Clear() {
    frameListOptions1->ClearExecute();
    // The prefix goes back to the one in the client parameters, not to empty.
    edSelSchet1->setText(QString::fromStdString(TorgClientParams.schetprefix));
    edSelSchet2->clear();
}

void Tfor_ClientsListOptions::Do_It() {
    TakeSelection();
    TListSelection& sel = owner_.ListSelection();
    sel.schet1 = edSelSchet1->text().toStdString();
    bool ok = false;
    const int number = edSelSchet2->text().trimmed().toInt(&ok);
    // "125" is stored as 125; an empty field or "12a" fails to convert and is stored as -1,
    // meaning none.
    sel.schet2 = ok ? number : -1;
    SaveActiveFormLayout(owner_.ListWindow());
    frameListOptions1->Do_ItExecute();
}
