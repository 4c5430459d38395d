/*
 * Carries a per-share window's look and settings from opening to closing. Reading registers the
 * window's colours with the layout store and then loads its file; closing undoes the registration
 * and writes the file back. Derived windows supply their own keys, colours and caption through the
 * virtual methods.
 */
#include "market/quotewindow/ShareLayoutForm.h"

#include <QAction>

#include <utility>

#include "market/store/SharesStore.h"
#include "orders/lists/TradeListWindow.h"
#include "platform/AppMessages.h"

// The file name is kept as a pointer, not copied, so the string must outlive the window.
TShareLayoutForm::TShareLayoutForm(int kind, TTorgChar session, std::string share, const char* settingsFile,
                                   std::string designCaption)
    : TShareWindowForm(kind, session, std::move(share)),
      initCaption_(std::move(designCaption)),
      settingsFile_(settingsFile) {
    setWindowTitle(QString::fromStdString(initCaption_));
}

void TShareLayoutForm::MakeLayoutActions() {
    acDockable = MakeDockableAction(this);
    acFormEdit = MakeFormEditAction(this);
    acFormSave = MakeFormSaveAction(this);
}

bool TShareLayoutForm::ReadSettings(bool takeDockState) {
    if (SharesStoreIsClosing() || !Handle()) return false;
    RegActiveFormColors(this, FormLayoutKey(), FormColors);
    TListUserData data(settingsFile_);
    data.Open();
    // Own settings come before the docking ones, because a window sets its docking defaults in
    // this step.
    TransferOwnSettings(data, false);
    ReadDockSettings(data, takeDockState);
    data.Close();
    return true;
}

void TShareLayoutForm::WriteSettings() {
    TListUserData data(settingsFile_);
    data.Open();
    TransferOwnSettings(data, true);
    WriteDockSettings(data);
    data.Close();
}

// Needs MakeLayoutActions to have run. While docked, the window's drop setting is left alone.
void TShareLayoutForm::ShowDockable() {
    acDockable->setChecked(Dockable);
    if (!IsDockedInHost()) setAcceptDrops(Dockable);
}

bool TShareLayoutForm::ShowFormActions() {
    const bool docked = IsDockedInHost();
    acFormEdit->setVisible(docked);
    acFormSave->setVisible(docked);
    return docked;
}

// Calls virtual methods of the derived window, so it must run before that part is destroyed. The
// layout is looked up before the window is unregistered, and an empty key, meaning a window never
// bound, leaves the file unwritten.
void TShareLayoutForm::GiveBackLayout() {
    if (!HasFormLayout(this, FormLayoutKey())) DefaultColors();
    setWindowTitle(QString::fromStdString(savedCaption_.empty() ? initCaption_ : savedCaption_));
    UnregActiveForm(this);
    if (!FormLayoutKey().empty()) WriteSettings();
}

LResult TShareLayoutForm::HandleMessage(MessageId msg, WParam wParam, LParam lParam) {
    if (msg == WM_APP_APPLY_FORM_SETTINGS) {
        SetCaptionAndColors();
        return 0;
    }
    return TShareWindowForm::HandleMessage(msg, wParam, lParam);
}
