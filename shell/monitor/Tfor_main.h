#pragma once
// The system monitor window: hidden from its creation, shown by the trader's tool button or by
// an error line. It shows the protocol (every log record the session's sink posts to it, one
// coloured line each) and files the records meant for the file in the day's protocol file; it
// owns the heartbeat, starts the remote-log server, writes the start-up report, answers the
// waits of the link with its connect panel, and is the program's TSysMonitor while it lives.
// User-interface thread only, except where a member says otherwise.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QWidget>

#include "net/sockets/svBaseSocket.h"
#include "platform/MessageLoop.h"
#include "shell/monitor/MonitorHeartbeat.h"
#include "shell/monitor/ProtocolFile.h"
#include "shell/monitor/SysMonitor.h"
#include "shell/monitor/TRLOServer.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QStatusBar;
class TDecoderServices;
class TProtocolLineModel;

class Tfor_main final : public QWidget, public MessageTarget, public TSysMonitor, public TMonitorStatus {
    Q_OBJECT
public:
    Tfor_main();
    ~Tfor_main() override;

    // ---- What the program gives the monitor (set before the heartbeat starts) ---------------
    // The session's decoder services; none before the client's start.
    std::function<TDecoderServices*()> DecoderServices;
    // One reconnect attempt of the client; true when it succeeded.
    std::function<bool()> Reconnect;
    // The trading main window, which WM_APP_REFRESH_VIEWS is passed on to.
    WindowHandle MainWindow = 0;

    // ---- TSysMonitor ---------------------------------------------------------------------------
    void ShowMonitor() override;
    void HideMonitor() override;
    bool MonitorVisible() const override;
    void UpdateCaption() override;
    // Makes the heartbeat at the first start (nothing without the session) and starts its main timer.
    void StartHeartbeat() override;
    void StopHeartbeat() override;
    WindowHandle MonitorHandle() const override { return Handle(); }

    // ---- TMonitorStatus ------------------------------------------------------------------------
    void ShowLinkState(const std::string& state) override;
    void ShowTraffic(const std::string& text) override;

    // ---- Handlers ------------------------------------------------------------------------------
    // One step of each heartbeat timer, as its tick runs it.
    void MainTimerOnTimer();
    void MsgsTimerOnTimer();
    void bt_ExitClick();
    void Ndisplay_clearClick();
    void Copy1Click();
    void File1Click();
    void DISPLAYDblClick();
    // The viewer's steps: the line above or below the one shown; false when there is none.
    bool ShowLineInViewer(std::int32_t row);

    // Waits, pumping, until value lies within low..high, the time-out passes, the link reports
    // an error or the user stops it on the connect panel (shown after 5 s). Answers the final
    // range test. On another thread than the user interface's it refuses with a logged line
    // and answers the range test at once.
    bool wait_with_prompt(const std::string& prompt, std::int32_t timeoutMs, const std::atomic<std::int32_t>& value,
                          std::int32_t low, std::int32_t high);

    // The connect panel as the session's link uses it.
    void ShowConnectPanel(const std::string& prompt, const std::string& elapsed);
    void HideConnectPanel();
    bool ConnectCancelled() const { return stopRequested_; }

    TMonitorHeartbeat* Heartbeat() const { return heartbeat_.get(); }
    // The heartbeat goes before the session it drives.
    void FreeHeartbeat() { heartbeat_.reset(); }
    TRLOServer* RLOServer() const { return rlo_.get(); }
    const TProtocolFile& ProtocolFile() const { return protocol_; }
    // Where the protocol file's failures are reported; the display by default.
    std::function<void(const std::string&)>& ProtocolFileReports() { return protocol_.ReportError; }
    TProtocolLineModel& Lines() const { return *lines_; }

    // ---- Controls ------------------------------------------------------------------------------
    QStatusBar* StatusBar;
    QLabel* StatusPanels[4];
    QFrame* Panel_main;
    QCheckBox* ch_no_reconnect;
    QCheckBox* ch_scroll_no;
    QPushButton* bt_Exit;
    QFrame* Pconnect;
    QLabel* lbPrompt;
    QLabel* lbTicker;
    QPushButton* bt_Stop;
    QLabel* lab_schet;
    QListView* DISPLAY;
    QMenu* PopupDisplay;
    QAction* Copy1;
    QAction* File1;
    QAction* Ndisplay_clear;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildControls();
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void ShowRecord(WParam wParam, LParam lParam);
    void AddDisplayLine(const std::string& line);
    void InstallSessionHooks(bool install);
    void StartRLOServer();
    // Takes the facts of the remote readers' summary from the user-interface thread's objects.
    void RefreshSummaryFacts();

    std::unique_ptr<TMonitorHeartbeat> heartbeat_;
    TProtocolLineModel* lines_;
    TProtocolFile protocol_;
    // Freed by its own Free: its event threads may still run when the window goes.
    TsvSocketPtr<TRLOServer> rlo_;
    // Held only to copy the summary's facts in or out: written here, read on an event thread.
    std::mutex factsLock_;
    TRLOSummaryFacts facts_;
    bool registered_ = false;
    bool stopRequested_ = false;  // "Прервать процесс" pressed while the connect panel shows
};
