#pragma once
// TShareLayoutForm: a per-share window whose look the form-layout store keeps and whose settings
// file carries its docking settings besides its own: the summary and current quotes and the deal
// messages. They make the same layout actions ("Плавающая", "Настройка формы...", "Сохранение
// формы") and the instrument's actions, read and write their file around the docking settings,
// take the layout store's caption and colours when it says so, and give their look back when
// they close. User-interface thread only.

#include <string>

#include "market/quotewindow/QuoteWindowActions.h"
#include "market/store/ShareWindowForm.h"
#include "ui/layout/mxBDEFormCtrl.h"

class QAction;
class QMenu;

class TShareLayoutForm : public TShareWindowForm {
    Q_OBJECT
public:
    // settingsFile: the kind's file of the forms folder; designCaption: the caption the window has
    // until its instrument's title is known and again once it closes.
    TShareLayoutForm(int kind, TTorgChar session, std::string share, const char* settingsFile,
                     std::string designCaption);

    TFormColors FormColors{};
    QMenu* pmMain = nullptr;
    QAction *acDockable = nullptr, *acFormEdit = nullptr, *acFormSave = nullptr;
    TShareWindowActions ShareActions;

protected:
    // The name the layout store keeps the window's colours under.
    virtual const std::string& FormLayoutKey() const { return LayoutKey(); }
    // The window's own colours, where the layout store has none.
    virtual void DefaultColors() = 0;
    // The caption and colours as the layout store has them now.
    virtual void SetCaptionAndColors() = 0;
    // The window's own keys of its settings file, read (with the docking settings' defaults
    // taken first where the window takes them) or written.
    virtual void TransferOwnSettings(T_FormUserData& data, bool write) = 0;

    // The layout actions, made as the windows name them.
    void MakeLayoutActions();
    // Registered with the layout store and the settings file read; false, and nothing done, while
    // the store closes or before the window has its handle.
    bool ReadSettings(bool takeDockState);
    void WriteSettings();
    // "Плавающая" checked as Dockable; a window not in its host takes drops while dockable.
    void ShowDockable();
    // The form's editing and saving are offered only while docked; whether it is.
    bool ShowFormActions();
    // On closing: its own colours again unless the layout store has the window's, its caption
    // back, out of the layout store, and the settings written once it is bound to its key.
    void GiveBackLayout();
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;

    // The caption the window took last from its instrument's title; empty until then, when it
    // closes with its design caption.
    std::string savedCaption_;
    const std::string initCaption_;

private:
    const char* settingsFile_;
};
