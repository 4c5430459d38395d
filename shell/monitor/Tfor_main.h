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
class QLineEdit;
class QListView;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTimer;
class Tfor_client_stat;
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
    void ShowConnection(const std::string& host, std::int32_t port, bool ssl) override;
    void PressConnect() override { bt_ConnectClick(); }
    // "Клиент: " with the current user's server, login, host and port; kept without a user.
    void UpdateCaption();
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

    // The menu bar's commands.
    void N_ParamsClick();
    void N_CryptoClick();
    void N_HtmlSettingsClick();
    void N_StateClick();
    void N_StorageClick();
    void N_TorgSystemsClick();
    void N_DepoSystemsClick();
    void N_TimeZoneClick();
    void N_Buggy1Click();
    void N_Buggy2Click();
    void N_CryptoContextsClick();
    void N_DBViewClick();
    void N_ZaprosClick();
    void N_ApServClick();
    void N_TrafficClick();
    void N_MessageStatsClick();
    void N_ClearMessageStatsClick();
    void N_CompilerDirsClick();
    void N_SoftRestartClick();
    void N_HardRestartClick();
    void acFileUploadExecute();
    void N_PublishClick();
    void N_PublishClearClick();
    void acTorgResults1Execute();
    void acTorgResults2Execute();
    void N_ServerFilesClick();

    // The console's buttons.
    void bt_ConnectClick();
    void bt_SendClick();
    void bt_DisconnectClick();
    void bt_LogDisconnectClick();
    void bt_DisconnectSilentClick();
    void bt_lager_textClick();
    void bt_ViewClick();

    // The trading systems are known: the import and upload actions by what the current one
    // allows, the first publication when the publisher has tried to connect before.
    void WMTorgSystemsReady();
    // The table publication: force even when publishing is off, clear the database first.
    void WMPublishTables(bool force, bool clear);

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

    // ---- Menu bar --------------------------------------------------------------------------------
    QMenuBar* MainMenu;
    QMenu* mnService;
    QAction* N_Params;
    QAction* N_Crypto;
    QAction* N_ClearProtocol;
    QAction* N_HtmlSep;
    QAction* N_HtmlSettings;
    QMenu* mnDebug;
    QAction* N_State;
    QAction* N_Storage;
    QAction* N_TorgSystems;
    QAction* N_DepoSystems;
    QAction* N_TimeZone;
    QAction* N_BuggySep;
    QAction* N_Buggy1;
    QAction* N_Buggy2;
    QAction* N_ConnectSep;
    QAction* N_ConnectDisconnect;
    QMenu* mnView;
    QAction* N_CryptoContexts;
    QAction* N_DBView;
    QAction* N_Zapros;
    QAction* N_ApServ;
    QAction* N_Traffic;
    QAction* N_Gateway;
    QAction* N_MessageStats;
    QAction* N_ClearMessageStats;
    QAction* N_CompilerDirs;
    QMenu* mnControl;
    QAction* N_SoftRestart;
    QAction* N_HardRestart;
    QAction* N_GatewayOpen;
    QAction* N_GatewayClose;
    QMenu* mnExport;
    QAction* acFileUpload;
    QAction* N_Publish;
    QAction* N_PublishClear;
    QMenu* mnImport;
    QAction* acTorgResults1;
    QAction* acTorgResults2;
    QAction* N_ServerFiles;
    QMenu* mnReports;

    // ---- Console ---------------------------------------------------------------------------------
    QLineEdit* ed_address;
    QLineEdit* ed_port;
    QCheckBox* ch_ssl;
    QLineEdit* ed_message;
    QLineEdit* ed_test_len;
    QPushButton* bt_Connect;
    QPushButton* bt_Send;
    QPushButton* bt_Disconnect;
    QPushButton* bt_LogDisconnect;
    QPushButton* bt_DisconnectSilent;
    QPushButton* bt_lager_text;
    QPushButton* bt_View;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildControls();
    void BuildMenu();
    void BuildConsole(QFrame* panel);
    // A record of class "tst" and code "1" with n bytes of "s", sent as the distortion says.
    void SendTestRecord(std::int32_t n, char distortion);
    // Connection and publication proper; false when the connection could not be had.
    void PublishProper(bool force, bool clear);
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void ShowRecord(WParam wParam, LParam lParam);
    void AddDisplayLine(const std::string& line);
    // Makes the newest line current and shows it (the line kept current while scrolling is
    // stopped); runs once after a burst of lines.
    void FollowNewestLine();
    void InstallSessionHooks(bool install);
    void StartRLOServer();
    // Takes the facts of the remote readers' summary from the user-interface thread's objects.
    void RefreshSummaryFacts();

    std::unique_ptr<TMonitorHeartbeat> heartbeat_;
    std::unique_ptr<Tfor_client_stat> clientStat_;  // made at its first opening
    TProtocolLineModel* lines_;
    TProtocolFile protocol_;
    // Freed by its own Free: its event threads may still run when the window goes.
    TsvSocketPtr<TRLOServer> rlo_;
    // Held only to copy the summary's facts in or out: written here, read on an event thread.
    std::mutex factsLock_;
    TRLOSummaryFacts facts_;
    bool registered_ = false;
    bool stopRequested_ = false;     // "Прервать процесс" pressed while the connect panel shows
    bool followPending_ = false;     // FollowNewestLine is due once the lines that came are in
    QTimer* displayPace_ = nullptr;  // ends the list's pause in drawing that the newest lines began
};
