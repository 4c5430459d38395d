#pragma once
// TShareMsgsForm, "Сообщения о сделках": the deal messages of one instrument, one line per deal,
// coloured by whether the price rose, fell or stayed. It is the per-share window of kind 6: the
// share-window store makes it (GetShareMsgs) and hands it every deal message of its share
// (ShareMsgsAddMessage); on opening it fills itself with the day's deals of the saved deals
// table when the trader asks for that (sdelsautoload). Closing only hides it: the lines stay and
// messages keep coming in, and the window reports that it was not shown until it is again.
//
// User-interface thread only.

#include <QListWidget>

#include <string>

#include "market/quotewindow/QuoteWindowActions.h"
#include "market/store/ShareWindowForm.h"
#include "ui/layout/mxBDEFormCtrl.h"

class QAction;
class QMenu;

class TShareMsgsForm final : public TShareWindowForm {
    Q_OBJECT
public:
    TShareMsgsForm(TTorgChar session, const std::string& share);
    ~TShareMsgsForm() override;

    // The day's deals of the share in place of the lines (none with sdelsautoload off); the
    // last line selected.
    void LoadDaySdels();
    // The text as the last line, selected.
    void ShareMsgsAppendLine(const std::string& text);
    bool AppendShareMessage(const std::string& text) override;
    // Enables the actions as opening the pop-up menu does.
    void UpdateActions();
    // The instrument's short description ("S2") its lines name.
    const std::string& Descr() const { return descr_; }
    // Not shown since it was made or last closed.
    bool NotShown() const { return notShown_; }

    // Colours: 1 rising price, 2 falling price, 3 highlighted line; 4 and 5 unused.
    TFormColors FormColors{};
    // The lines' texts, each with its sign first.
    std::vector<std::string> Lines() const;

    QWidget* pnShareMsgs = nullptr;
    QListWidget* LB_ShareMsgs = nullptr;
    QMenu* pmMain = nullptr;
    QAction *acDeleteMsgs = nullptr, *acDeleteMsg = nullptr, *acDockable = nullptr, *acTorgCotirsItog = nullptr,
            *acTorgCotirsN = nullptr, *acAllMsgs = nullptr, *acFormEdit = nullptr, *acFormSave = nullptr;
    TShareWindowActions ShareActions;

    void ArrangeDocked() override;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildActions();
    void BuildControls();
    void BuildMenu();
    void DefaultColors();
    void ApplySettings(bool takeDockState);
    void SetCaptionAndColors();
    void WriteSettings();
    void SelectLast();

    std::string descr_;
    std::string savedCaption_;
    bool notShown_ = true;
    int showCount_ = 0;
};

// The window kind's registration while it lives: the store's maker of kind 6 and the order
// slot that opens it; the windows of the kind are freed when it ends.
class TShareMsgsRegistration {
public:
    TShareMsgsRegistration();
    ~TShareMsgsRegistration();
    TShareMsgsRegistration(const TShareMsgsRegistration&) = delete;
    TShareMsgsRegistration& operator=(const TShareMsgsRegistration&) = delete;
};
