#pragma once
// SharesStore: the registry of the per-share windows. One entry per session and share knows
// which of the share's six windows are open and its dock host; the routines open or bring
// them up, join two of them into the share's host by a drop (zones of the target's client
// area), keep the windows' docked flags through the dock events, restore the windows and
// their host after the main window's layout restore, and close everything at program end.
//
// Window kinds register a maker each (SharesStoreSetMaker); a kind without one has no window
// yet: its Get and Show routines answer nothing. The quote windows (kinds 1 and 2) are opened
// through the window launcher's OpenCotirsWindow.
// User-interface thread only; the routines pump messages while they show and re-dock.

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "market/store/ShareWindowForm.h"
#include "session/trading/TorgChar.h"

class TShareConjoinHostForm;

// Makes a window of a kind for a share (the application its owner).
using TShareWindowMaker = std::function<TShareWindowForm*(TTorgChar session, const std::string& share)>;
// Sets (or, empty, takes away) the maker of kind 1-6.
void SharesStoreSetMaker(int kind, TShareWindowMaker maker);

// One share's entry.
class TShareStore {
public:
    TShareStore(TTorgChar session, const std::string& share, char klas);

    std::int32_t LastIndex = -1;
    // Windows restored from the saved layout that wait for re-docking.
    std::vector<QPointer<QWidget>> RedockList;
    TTorgChar Session;
    std::string Share;
    char ShaKlas = 0;
    std::string Descr;  // "FU"
    std::string Title;
    // Summary quotes, current quotes, quotes chart, deals chart, price chart, deal messages,
    // dock host.
    std::array<QPointer<QWidget>, 7> Slots;

    QWidget* Window(int kind) const { return Slots[kind - 1].data(); }
    TShareConjoinHostForm* Host() const;
    // Puts a per-share window into the slot of its kind; other windows are ignored.
    void SetWindow(QWidget* window);
    void DockEvent(QWidget* window, QWidget* host, int event, QWidget* newTarget);
    void RestoreDocking();
};

class TSharesStore {
public:
    TSharesStore() = default;
    ~TSharesStore();
    TSharesStore(const TSharesStore&) = delete;
    TSharesStore& operator=(const TSharesStore&) = delete;

    // The entry of the share; nullptr when none.
    TShareStore* Find(TTorgChar session, const std::string& share);
    // The entry, added when the share is tradable; nullptr otherwise.
    TShareStore* FindOrAdd(TTorgChar session, const std::string& share);
    const std::vector<std::unique_ptr<TShareStore>>& Entries() const { return entries_; }

    bool Closing = false;

private:
    std::vector<std::unique_ptr<TShareStore>> entries_;
};

// The registry (nullptr before SharesStoreInit and after SharesStoreDone).
TSharesStore* SharesStore();
void SharesStoreInit();
void SharesStoreDone();

// The windows of kinds 3 to 6: found or made (nullptr without a maker or for a share that is
// not tradable); the Show routines also bring up the window or its host.
QWidget* GetShareCotirsChart(TTorgChar session, const std::string& share);
QWidget* GetShareSdelsChart(TTorgChar session, const std::string& share);
QWidget* GetShareCensChart(TTorgChar session, const std::string& share);
QWidget* GetShareMsgs(TTorgChar session, const std::string& share);
QWidget* ShowShareCotirsChart(TTorgChar session, const std::string& share);
QWidget* ShowShareSdelsChart(TTorgChar session, const std::string& share);
QWidget* ShowShareCensChart(TTorgChar session, const std::string& share);
QWidget* ShowShareMsgs(TTorgChar session, const std::string& share);
// Kind 'I' or 'N': brings up a docked window's host, otherwise opens the quote window.
void ShowShareCotirs(char kind, TTorgChar session, const std::string& share);

void SharesStoreRegisterWindow(TTorgChar session, const std::string& share, QWidget* window);
void SharesStoreUnregisterWindow(TTorgChar session, const std::string& share, int kind);
// Event 1 dropped into the host, 2 leaving it, 3 being closed.
void SharesStoreDockEvent(TTorgChar session, const std::string& share, QWidget* window, int event, QWidget* newTarget,
                          QWidget* host);
std::string GetShareStoreTitle(TTorgChar session, const std::string& share);
TShareConjoinHostForm* GetShareConjoinHost(TTorgChar session, const std::string& share);
TShareConjoinHostForm* FindShareConjoinHost(TTorgChar session, const std::string& share);
void SharesStoreClearHost(TTorgChar session, const std::string& share);
// Kind 'S' only: the line appended to the deal-message window; true when that window has been
// shown since it was made or last closed.
bool ShareMsgsAddMessage(TTorgChar session, const std::string& share, char kind, const std::string& text);
void SharesStoreRefreshSdels();
void SharesStoreRefreshCens();
void SharesStoreSetClosing();
// True when the registry is missing or closing.
bool SharesStoreIsClosing();
void SharesStoreCloseAll();
void SharesStoreRestoreWindow(int kind, const std::string& key);
void SharesStoreRestoreDocking();

// ---- zones and rules ----

// A zone of a window: 1 top, 2 bottom, 3 left, 4 right (the dropped window's alignment), 0
// none; the docked rectangle in screen coordinates (empty without a zone).
struct TDockZone {
    int zone = 0;
    QRect rect;
};
TDockZone GetDockZone(QWidget* window, const QPoint& clientPoint);
bool IsShareDockClient(TTorgChar session, const std::string& share, QWidget* window);
bool CanDockToShareWindow(QWidget* target, TTorgChar session, const std::string& share, QWidget* dragged);
// OnDockOver: whether the target takes the dragged window at the point (target client
// coordinates), and the rectangle to show.
bool ShareWindowDockOver(QWidget* target, TTorgChar session, const std::string& share, QWidget* dragged,
                         const QPoint& clientPoint, QRect& dockRect);
// CM_DOCKCLIENT of a free window: joins it and the dropped window in the share's host.
bool ShareWindowDockClient(QWidget* target, QWidget* dropped, const QPoint& clientPoint);
