#pragma once
// The trading main window without its widgets: the program state that everything else
// consults, the tables-initialised flag and its announcements, the registration under
// "Inst0001", the trader's tables and the answers the session asks of the main window. The
// window of panels and bars sits on top of it later and hands it its form; until then the
// registration of the form is skipped, as for a window that is gone. One instance while the
// program runs; user-interface thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QList>

#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/datamodule/TorgClientWindows.h"
#include "ui/controls/ClientState.h"

class QAction;
class QObject;
class QWidget;
class TApserv_internal_data_item;

// The main action list: every command of the main window by its name, with its caption, hint
// and shortcut. A command the trader gives records it in LastAction (ExtendMenu apart).
class TMainActionList {
public:
    TMainActionList();
    ~TMainActionList();
    TMainActionList(const TMainActionList&) = delete;
    TMainActionList& operator=(const TMainActionList&) = delete;

    // The action of that name; none for an unknown name.
    QAction* Action(const std::string& name) const;
    // Every action, in the order of the list.
    QList<QAction*> Actions() const;
    // Runs an enabled action; a disabled one does nothing. Every action but ExtendMenu that runs
    // from a menu, a button or a shortcut becomes the last one; the program's own runs from here
    // (the start's connect, the timer's time synchronisation, the key check's options, the
    // shutdown's disconnect) leave it as it was, so that the button repeats what the trader chose.
    void OnExecute(QAction* action);
    QAction* LastAction = nullptr;

private:
    QObject* owner_;
};

// What the window of panels draws for the core: a status panel's new text, the status bars (the
// state panel and the countdown) and the countdown's end.
class TMainFormView {
public:
    virtual ~TMainFormView() = default;
    virtual void StatusPanelChanged(int panel) = 0;
    virtual void RepaintStatusBars() = 0;
    virtual void ClearCountdown() = 0;
};

class Tfor_TorgClient_main : public MessageTarget, public TTorgClientMainFace, public TMainWindowState {
public:
    // The creation steps that need no widgets: the instance name, the cleared fields, state
    // "CreatingApp", the handle, and the registrations with the session, the window state and
    // the current-trading-system source.
    Tfor_TorgClient_main();
    ~Tfor_TorgClient_main() override;
    Tfor_TorgClient_main(const Tfor_TorgClient_main&) = delete;
    Tfor_TorgClient_main& operator=(const Tfor_TorgClient_main&) = delete;

    // Same name (exact): nothing. "Working_Disc" / "Working_Init_Done" (any case) drop / raise
    // the tables-initialised flag.
    void SetAppState(const std::string& state) override;
    std::string AppState() const override { return AppState_; }
    // A change is stored; raised counts init_count; then the status bar, the informer, the data
    // controls (locked while down) and the client-account action's rights follow.
    void SetTablesInitDone(bool done);
    bool TablesInitDone() const override { return TablesInitDone_; }
    bool AfterConnectDone() const override;
    void LockDataControls();
    void UnlockDataControls();

    // The window's form, once the window of panels exists; none until then. A form that draws
    // the status bars (a TMainFormView) is told of their changes.
    void SetForm(QWidget* form);
    QWidget* Form() const { return form_; }
    void RegisterMainForm();
    void UnregisterMainForm();
    // "ТоргСист: " and the current trading system; the form's title when there is one.
    void SetMainCaption();
    const std::string& Caption() const { return Caption_; }

    WindowHandle MainWindowHandle() const override { return Handle(); }

    // ---- the session's questions ----
    void WaitForConnect() override;
    void ReleaseSysMonitorButton() override;
    std::string StatusPanelText(int panel) const override;
    void SetStatusPanelText(int panel, const std::string& text) override;
    void InvalidateStatusBar() override;
    void ClearStatusBarCountdown() override;
    TDateTime SessionEndTime() const override { return SessionEndTime_; }
    void SetSessionEndTime(TDateTime end) override { SessionEndTime_ = end; }
    std::vector<std::string> BindingTables() const override { return TraderTables; }
    void GetMainTorgSystem(std::string& brocer, std::int32_t& trader) const override;
    // The window's trading-system code and its item in the session's model; none without it.
    void GetMainTorgSystem(std::string& code, TApserv_internal_data_item*& item) const;
    bool IsInformMode() const override;
    std::string GetCurTorgVyzel() const override;
    double DisplayCurrencyRate() const override { return DisplayRate_; }
    // The session's cen_value.
    double PriceMultiplier() const override;
    bool basdelsexp() const override;
    std::int32_t cashwriteperiod() const override;

    // The window's fields. AppState, TablesInitDone and SessionEndTime are read through the
    // accessors above, which the session and the windows share.
    std::uint32_t LastBarHeight = 0;
    std::string FormsDir;
    std::string BarLayoutFile;
    std::string InstName;
    std::string TorgSystem;
    std::vector<std::string> TraderTables;
    std::string BrokerName;
    std::int32_t TraderNumber = 0;
    TMainActionList MainActionList;

    // The Connect command, only in "Before_Connect" or "Working_Disc": without a server host
    // the trader is told, the window closes and nothing is sent; else the store is reset, the
    // link connected (with fail-over) and WaitForConnect follows.
    void ConnectExecute();
    // The Disconnect command: Ctrl held asks for a hard restart (restart_soft cleared), else a
    // soft one; then DisconnectWithRestart when the action is enabled.
    void DisconnectExecute(bool ctrlHeld);
    // Only in "Working_Conn" or "Working_Init_Done": asks (unless the action's data is set,
    // which is cleared then), closes the order and quote windows and drops the link, which the
    // reconnect of the heartbeat then restores.
    void DisconnectWithRestart(bool hard);
    // The trader's tables the start waits for (fewer in information mode, more with the
    // administrators' rights, the quote table by the best-quotes preference); the trading
    // actions follow the rights on the way; the session values of the money texts are taken
    // from the trading system and the currency table.
    void BuildTraderTables();
    // The rates of the conventional unit and of the base currency from the currency table.
    static void TakeCurrencyRates();
    // The text of "О клиенте ...", also appended to the connection failures in the log.
    std::string ClientDescription() const;
    // The Monitor command: by the trader (bySender) with the action's tag set it toggles the
    // monitor, else it sets the tag and shows it; the button ends pressed exactly when the
    // monitor is visible.
    void SysMonitorExecute(bool bySender);
    // Closes the table viewers and saves the cool bar's layout.
    void CloseViewersAndSaveBar();
    // WM_APP_CHECK_SIGN_KEY: without an order-signing key, or with a password the key does not
    // sign with, the trader is offered the preferences at the key's page; a confirmed dialog
    // makes the check repeat.
    void WMCheckSignKey();
    // WM_CLOSE: counted and flagged for the monitor; handled unless a close is being handled or
    // the final step has run.
    void WMClose();
    // WM_APP_INIT_TIME_SYNC: the server-sync timer by the trading system's period, then
    // WM_APP_INIT_PUBLISH, also when a step raised.
    void WMInitTimeSync();
    // The server-sync timer's tick: the timer is off while the synchronisation runs.
    void ServerSyncTimerProc();
    // The period the server-sync timer runs with; 0 while it is stopped.
    unsigned ServerSyncIntervalMs() const { return serverSyncMs_; }
    // Closes the window's form; without one the program's state says the window is closing.
    void CloseMainWindow();

    // WM_APP_HOLT_TE: the agent ends the program through the exit command.
    void WMAppHoltTE();
    // The start's two messages; the second stage follows once both came.
    void WMStartDone();
    void WMTorgSystemsReady();
    // The server list to the log and the automatic disconnect's schedule.
    void WMInitFinish();
    // The trading windows redrawn; the schedule again after the preferences were saved.
    void WMRefreshViews();
    void WMParamsSaved();
    // The monitor is asked to publish the tables.
    void WMInitPublish();
    void WMApplyFormSettings();
    void WMStatusRepaint();
    // SC_CLOSE closes the table viewers and saves the cool bar before the close.
    void WMSysCommand(WParam command);

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;

private:
    // Every command of the main action list to what it runs.
    void ConnectActions();
    std::string AppState_;
    bool TablesInitDone_ = false;
    TDateTime SessionEndTime_ = 0;
    std::string Caption_;
    std::string panels_[4];
    double DisplayRate_ = 1.0;
    QWidget* form_ = nullptr;
    TMainFormView* view_ = nullptr;
    unsigned serverSyncMs_ = 0;
    std::unique_ptr<TTorgClientWindows> windows_;
};

// The server-sync timer's id on the main window's handle.
constexpr WParam kServerSyncTimerId = 6141;

// The one main window; none before it is made or after it went.
Tfor_TorgClient_main* for_TorgClient_main();
