#pragma once
// What the main window's commands, start and shutdown ask of windows and stores that other
// parts of the program own (the trading lists, the accounts, the preferences dialog, the cool
// bar). Each part fills its hooks in when it is made; an empty hook does
// nothing, so the main window works before and without them. User-interface thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class QWidget;

struct TMainWindowHooks {
    // The trading windows of the main action list.
    std::function<void()> ShowShareList, ShowZavList, ShowSdelsList, ExpTablesShow, ShowPozList, ShowWebNews,
        ShowTorgTables, ShowAdmClients, ShowAdmLimits, ShowAccList, ShowAccDepo, ShowVBSdelList, ShowVBSdelReport,
        ShowBaseShareList, ShowShareObjects, ShowZavTMain;
    std::function<void(std::int32_t trader)> ShowAccTrader;
    // Whether the client-account action may be used now (the accounts' answer, which also closes
    // the client-account windows of a trader without the right).
    std::function<bool()> AccDepoAccess;
    std::function<void(char mode)> ShowVBSdelEdit;
    // The messages window: whether it is visible, closing it, opening it.
    std::function<bool()> MessagesVisible;
    std::function<void()> CloseMessages, OpenMessages;
    // The trader preferences dialog at a page; answers the dialog's result (1: "Установить").
    std::function<int(int page)> ShowAtPage;
    // The window of panels: the cool bar's layout and height, the auction panels, the client
    // layout.
    std::function<void()> LoadCoolBarLayout, SaveCoolBarLayout, CreateAucsPanels, RestoreClientLayout,
        RefreshAucsPanels, SaveClientLayout;
    std::function<std::uint32_t()> CoolBarHeight;
    // The per-share windows the client layout reopens: one of a kind (1 summary quotes, 2 current
    // quotes, 3 quote book, 4 deals, 5 prices, 6 messages) under its instance name, and their
    // docking together again afterwards.
    std::function<void(int kind, const std::string& instance)> SharesStoreRestoreWindow;
    std::function<void()> SharesStoreRestoreDocking;
    // The auction area of the window of panels, which the auction panels are made in, and the
    // window's height fitted to the cool bar and the visible panels.
    std::function<QWidget*()> AucsPanelHost;
    std::function<void()> AucsPanelResize;
    // The shutdown's windows and stores, in the order the close runs them.
    std::function<void()> CreateExpTablesForm, CloseSignKeyStore, SharesStoreSetClosing, StopZavTemplates,
        CloseZavTemplates, CloseMassDelete, CloseShareInfo, SharesStoreCloseAll;
};

TMainWindowHooks& MainWindowHooks();

// Runs a hook that is set; an empty one does nothing.
template <class Hook, class... Args>
void RunHook(const Hook& hook, Args&&... args) {
    if (hook) hook(std::forward<Args>(args)...);
}
