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

#include "market/quotewindow/ShareLayoutForm.h"

class QAction;

class TShareMsgsForm final : public TShareLayoutForm {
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

    // FormColors: 1 rising price, 2 falling price, 3 highlighted line; 4 and 5 unused.
    // The lines' texts, each with its sign first.
    std::vector<std::string> Lines() const;

    QWidget* pnShareMsgs = nullptr;
    QListWidget* LB_ShareMsgs = nullptr;
    QAction *acDeleteMsgs = nullptr, *acDeleteMsg = nullptr, *acTorgCotirsItog = nullptr, *acTorgCotirsN = nullptr,
            *acAllMsgs = nullptr;

    void ArrangeDocked() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void DefaultColors() override;
    void SetCaptionAndColors() override;
    // Only the docking settings' defaults: the file holds no keys of the window's own.
    void TransferOwnSettings(T_FormUserData& data, bool write) override;

private:
    void BuildActions();
    void BuildControls();
    void BuildMenu();
    void ApplySettings(bool takeDockState);
    void SelectLast();

    std::string descr_;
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
