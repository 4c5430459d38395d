#pragma once
// The trading main window as the trader sees it: a narrow window with the cool bar (tool bar 1
// with the lists, the extra menu and the options; the exit button; tool bar 2 with the
// connection, the monitor and the help menu; the main status bar; the state bar) over the area
// of the auction panels. It shows the core (TorgMainForm.h), which holds the state, the actions
// and the messages, and draws the core's status panels. Its first showing starts the program
// (the start sequence), its close ends it. It fills the main window's hooks of the cool bar, the
// client layout and the auction area while it lives. One instance; user-interface thread only.

#include <QWidget>

#include <cstdint>

#include "platform/MessageLoop.h"
#include "shell/main/TorgMainForm.h"

class QFrame;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
class TCoolBar;
class TDrawnPanel;

class TTorgMainWindow : public QWidget, public MessageTarget, public TMainFormView {
    Q_OBJECT
public:
    // The window's creation: the bars, menus and panels, the owner-drawn menus, the client layout
    // file's name, the icons, the bars painted white; the core is given the window as its form.
    explicit TTorgMainWindow(Tfor_TorgClient_main& core);
    ~TTorgMainWindow() override;
    TTorgMainWindow(const TTorgMainWindow&) = delete;
    TTorgMainWindow& operator=(const TTorgMainWindow&) = delete;

    Tfor_TorgClient_main& Core() const { return core_; }

    TCoolBar* cbMain = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QFrame* pnExit = nullptr;
    QToolBar* ToolBar2 = nullptr;
    QFrame* pnIndex = nullptr;
    QStatusBar* MainStatusBar = nullptr;
    QStatusBar* StateStatusBar = nullptr;
    QWidget* pnAucs = nullptr;
    QMenu* ExtendPopupMenu = nullptr;
    QMenu* pmHelp = nullptr;

    // The first showing runs the start sequence; off for a window shown over a session that is
    // already running.
    bool StartOnFirstShow = true;
    // How long the close fades the window out; 0 (or a window not shown) closes at once.
    int FadeOutMs = 1000;

    // The cool bar's band order and breaks from section "COOLBAR" of the forms folder's
    // "WebNews.ini", written back at once; the save writes only into a file that exists.
    void LoadCoolBarLayout();
    void SaveCoolBarLayout();
    // The cool bar shrinks or grows to the height, once per new height.
    void SetBarHeight(std::uint32_t height);
    // The window as high as the cool bar and the shown auction panels together.
    void AucsPanelResize();
    // WM_APP_COOLBAR_LAYOUT: the bar's height fitted to its shown rows.
    void WMCoolbarLayout();

    // What the core has the window draw.
    void StatusPanelChanged(int panel) override;
    void RepaintStatusBars() override;
    void ClearCountdown() override;

protected:
    // WM_APP_COOLBAR_LAYOUT is the window's; every other message is the core's.
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateBars();
    void CreateMenus();
    void CreateStatusBars();
    // The activation, logged under "wm".
    void WMActivate(bool active);
    void FadeOut();

    Tfor_TorgClient_main& core_;
    QLabel* panels_[4] = {};
    TDrawnPanel* countdown_ = nullptr;
    TDrawnPanel* statePanel_ = nullptr;
    bool countdownShown_ = false;  // the countdown's box was drawn last time
    bool shownOnce_ = false;
};
