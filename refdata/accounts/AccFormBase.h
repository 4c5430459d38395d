#pragma once
// What the three clearing-account windows (the account list, the client accounts, the traders'
// access) share: a cool bar whose bands are kept in the window's settings file ("CONFIG/FORMS/"
// beside the program), five selection colours registered with the layout store under
// "Inst0001", the caption kept and restored, the tables-initialised state, the busy flag that
// refuses a second server call and the window's closing while one runs, and the coalesced
// actions update (WM_APP_ACC_ACTIONS) and recolouring (WM_APP_ACC_REPAINT). System command 65001
// saves the cool bar. User-interface thread only.

#include <QWidget>

#include <cstdint>
#include <string>

#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "ui/layout/mxBDEFormCtrl.h"

class QAction;
class QMenu;
class QVBoxLayout;
class TCoolBar;
class TDataSource;
class TmxDBNavigator;

// The five colours of an account window: the cell background, a second background, the two given
// and red.
TFormColors AccFormColors(TColor third, TColor fourth);
// The format's text with the number (the refusals name a trader or an account).
std::string AccText(const char* format, std::int32_t value);
// A refusal told to the user.
void AccErrorBox(const std::string& text);

class TAccFormBase;
// A window its opener refused: one already open is closed, its layout saved as any closing saves
// it; one made for this opening, never shown or registered, is freed.
void CloseRefused(TAccFormBase* form);

class TAccFormBase : public QWidget, public MessageTarget {
    Q_OBJECT

public:
    ~TAccFormBase() override;

    // The window takes the tables' state; a change reloads it.
    void TablesNotify(WParam state);
    bool FormEnabled() const { return enabled_; }
    // Shown and registered with the layout store (until it closes).
    bool Registered() const { return registered_; }
    bool Busy() const { return busy_; }
    // The user's participant code and trader number.
    const std::string& Brocer() const { return brocer_; }
    std::int32_t Trader() const { return trader_; }
    // Posts the actions update, removing the queued ones first.
    void PostActions();
    // Writes the cool bar into the settings file (also system command 65001).
    void SaveSettings();

    TCoolBar* CoolBar1 = nullptr;

protected:
    TAccFormBase(const char* className, const char* caption, const char* iniFile, const TFormColors& colors);

    // The settings file's full path.
    std::string IniPath() const;
    // The colour n (1 to 5) the layout store holds for the window.
    QColor FormColor(int n) const;
    // A new action of the window, its short cuts working while the window is active.
    QAction* MakeAction(const char* name, const char* text, const QKeySequence& key = {});
    // A second action for a pop-up menu that does what the first does, with its caption and hint,
    // and is enabled with it; its short cut stays the first's, so that the key is not ambiguous.
    QAction* MakeMenuTwin(const char* name, QAction* first);
    // The control's pop-up menu, drawn as the program's menus are, with the actions.
    QMenu* MakePopup(const char* name, QWidget* control, std::initializer_list<QAction*> actions);
    // The navigator over the source's rows: first, prior, next and last.
    TmxDBNavigator* MakeNavigator(const char* name, TDataSource* source);
    // Reloads for a changed state (TablesNotify) and the actions update; each window its own.
    virtual void Reload() = 0;
    virtual void UpdateActions() = 0;
    // The colours were applied: repaint what they colour.
    virtual void Recolour() {}
    // Extra keys of the settings file, read at creation and written with the cool bar.
    virtual void WriteMoreSettings(const std::string&) {}
    // Read the cool bar's bands from the settings file, once the window has added them.
    void LoadSettings();
    void SetBusy(bool busy) { busy_ = busy; }
    // The text the caption rule falls back to, when it differs from the first caption.
    void SetCaptionRule(const char* text) { caption_ = text; }
    void SetEnabledState(bool enabled) { enabled_ = enabled; }

    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    QVBoxLayout* column_ = nullptr;

    // A change of a dataset the window shows (not a mere scroll) brings the actions update while
    // the window is visible and the program not ending.
    class TChangeWatch : public TDataSetListener {
    public:
        explicit TChangeWatch(TAccFormBase& form) : form_(form) {}
        void DataSetChanged(TClientDataSet& sender, TDataChange change, int recNo) override;

    private:
        TAccFormBase& form_;
    };

private:
    std::string caption_;
    std::string savedCaption_;
    std::string iniFile_;
    TFormColors colors_{};
    int coolBarHeight_ = 0;
    bool registered_ = false;
    bool enabled_ = false;
    bool busy_ = false;
    std::string brocer_;
    std::int32_t trader_ = 0;
};
