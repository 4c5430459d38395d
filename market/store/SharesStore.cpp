/*
 * Keeps one entry per session and share with its windows, and joins them in a shared frame.
 * Getters find or add the entry of a tradable share, then make a missing window through the maker
 * registered for its kind. A drop is checked against the zones and rules before
 * ShareWindowDockClient makes a frame, and dock events update the entry's windows. At layout
 * restore SharesStoreRestoreWindow has to come first, since SharesStoreRestoreDocking works off
 * the lists it fills. Message processing in between may free windows, so they are held in
 * QPointers and tested again.
 */
#include "market/store/SharesStore.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>

#include <exception>
#include <map>
#include <vector>

#include "foundation/DebugLog.h"
#include "market/store/ShareConjoinHost.h"
#include "orders/launcher/TableWindowOpeners.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/datamodule/msg_proc.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/ShareQueries.h"
#include "ui/controls/mxVCL.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

std::unique_ptr<TSharesStore> gStore;
std::array<TShareWindowMaker, kShareWindowKinds> gMakers;

// Slots 0 to 5 hold the window kinds 1 to 6 at kind - 1; the frame comes after them.
constexpr int kHostSlot = 6;

std::string ShareDescr(TTorgChar session, const std::string& share) {
    std::string text;
    if (auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module()))
        module->GetShareDescription("FU", session, share, text);
    return text;
}

TShareWindowForm* AsShareWindow(QWidget* window) { return qobject_cast<TShareWindowForm*>(window); }

// Find or make the window of a kind 3-6 through its maker.
QWidget* GetKindWindow(int kind, TTorgChar session, const std::string& share, bool brocVisible) {
    if (!gStore || !IsShareTradable(session, share)) return nullptr;
    if (brocVisible && !IsShareBrocVisible(session, share)) return nullptr;
    TShareStore* entry = gStore->FindOrAdd(session, share);
    if (!entry) return nullptr;
    // A reference, so the assignment below stores the new window in the entry. The QPointer turns
    // null when its window is deleted, and the next request then makes a fresh one.
    QPointer<QWidget>& slot = entry->Slots[kind - 1];
    // A window made and not shown yet has no native window but is not gone.
    if (!slot) {
        const TShareWindowMaker& maker = gMakers[kind - 1];
        if (!maker) return nullptr;
        slot = maker(session, share);
    }
    return slot.data();
}

QWidget* ShowKindWindow(int kind, TTorgChar session, const std::string& share, bool brocVisible) {
    ProcessMessagesLogged();
    // The second ProcessMessagesLogged may let the window be deleted; the QPointer then returns
    // nullptr to the caller. For a docked window it is the frame that is shown.
    QPointer<QWidget> window = GetKindWindow(kind, session, share, brocVisible);
    if (!window) return nullptr;
    QWidget* host = DockHostForm(window);
    ShowFormNormal(host ? host : window.data());
    ProcessMessagesLogged();
    return window.data();
}

void LogError(const std::string& text) { WriteLog(1, 1, text, "error"); }

}  // namespace

void SharesStoreSetMaker(int kind, TShareWindowMaker maker) {
    if (kind >= 1 && kind <= kShareWindowKinds) gMakers[kind - 1] = std::move(maker);
}

// ---- entries ----

TShareStore::TShareStore(TTorgChar session, const std::string& share, char klas)
    : Session(session), Share(share), ShaKlas(klas), Descr(ShareDescr(session, share)) {
    Title = session.str() + "/" + share;
    // Share X of session A is titled "A/X" when its class is 'o', otherwise "A/X @ " followed by
    // the description.
    if (klas != 'o') Title += " @ " + Descr;
}

TShareConjoinHostForm* TShareStore::Host() const {
    return qobject_cast<TShareConjoinHostForm*>(Slots[kHostSlot].data());
}

void TShareStore::SetWindow(QWidget* window) {
    if (TShareWindowForm* form = AsShareWindow(window)) Slots[form->ShareWindowKind() - 1] = form;
}

// Event 1 marks the window docked, 2 marks it floating, 3 floats it in place. While the store is
// closing, flag and bounds stay as they were, so taking a frame apart at exit doesn't change the
// DockState that the windows save.
void TShareStore::DockEvent(QWidget* window, QWidget* host, int event, QWidget* newTarget) {
    auto* frame = qobject_cast<TShareConjoinHostForm*>(host);
    TShareWindowForm* form = AsShareWindow(window);
    if (!frame || !form) return;
    const bool closing = SharesStoreIsClosing();
    // Read before the flag changes: a window that was docked already keeps the floating bounds it
    // has.
    const bool wasFloating = form->DockedFlag == 0;
    if (!closing && event == 1) form->DockedFlag = 1;
    if (!closing && event == 2) form->DockedFlag = 0;
    // Its floating bounds, kept for the time it floats again.
    if (event == 1 && !closing && wasFloating) {
        int left = 0, top = 0, width = 0, height = 0;
        if (GetSavedFormBounds(form, form->LayoutKey(), left, top, width, height)) {
            form->UDLeft = left;
            form->UDTop = top;
            form->UDWidth = width;
            form->UDHeight = height;
        }
    }
    if (event == 2 && newTarget != frame) {
        // The leaving window was one of two: the frame would keep one, so it closes.
        std::size_t others = 0;
        // The leaving window is left out whether or not the frame still lists it. With two docked,
        // others is 1 and the frame closes; with three it is 2 and the frame stays. The close is
        // posted, so it runs after the current undocking.
        for (TShareWindowForm* w : frame->DockedWindows()) others += w != form ? 1 : 0;
        if (others + 1 == 2) PostMessage(frame->Handle(), WM_CLOSE, 0, 0);
    }
    if (event == 3 && WinControlAlive(form)) FloatControlInPlace(form);
}

// Windows saved as docked are collected in `set`, the others are shown at once. A frame needs two,
// so a lone docked window is shown on its own.
void TShareStore::RestoreDocking() {
    std::vector<TShareWindowForm*> set;
    for (const QPointer<QWidget>& window : RedockList) {
        if (!window || FormIsGone(window)) continue;
        TShareWindowForm* form = AsShareWindow(window);
        if (form && form->DockedFlag == 1)
            set.push_back(form);
        else
            ShowFormNormal(window);
    }
    RedockList.clear();
    if (set.size() < 2) {
        for (TShareWindowForm* form : set) {
            ShowFormNormal(form);
            ProcessMessagesLogged();
        }
        return;
    }
    TShareConjoinHostForm* host = GetShareConjoinHost(Session, Share);
    // GetShareConjoinHost leaves UseCount at 0 only for a frame it has just made; one that existed
    // before is not filled again.
    if (!host || host->UseCount != 0) return;
    QPointer<TShareConjoinHostForm> guard(host);
    host->hide();
    // The 4 pixels are taken off again after show(): a height of 400 goes to 404 and back, which
    // gives the frame a size change with its windows already inside.
    host->resize(host->width(), host->height() + 4);
    host->Redocking = true;
    host->LockUpdates();
    try {
        std::vector<QRect> rects;
        std::vector<TShareWindowForm*> windows;
        for (TShareWindowForm* form : set) {
            if (!WinControlAlive(form) && FormIsGone(form)) continue;
            form->hide();
            form->setAcceptDrops(false);
            const TRect& r = form->DockRect;
            // QRect built from two points includes both, while DockRect's right and bottom lie
            // just outside, hence the - 1: left 0 and right 300 give x 0 to 299, a width of 300.
            rects.emplace_back(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
            windows.push_back(form);
        }
        host->DockAtRects(windows, rects);
        host->show();
        host->resize(host->width(), host->height() - 4);
        ProcessMessagesLogged();
    } catch (const std::exception& e) {
        LogError(std::string("SharesStoreRestoreDocking: ") + e.what());
    }
    // Reached after a caught exception too, so the update lock and Redocking are undone; the guard
    // covers a frame deleted meanwhile.
    if (guard) {
        guard->UnlockUpdates();
        guard->Redocking = false;
    }
}

// ---- the registry ----

TSharesStore::~TSharesStore() {
    Closing = true;
    entries_.clear();
}

TShareStore* TSharesStore::Find(TTorgChar session, const std::string& share) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        TShareStore& e = *entries_[i];
        if (e.Session == session && e.Share == share) {
            e.LastIndex = static_cast<std::int32_t>(i);
            return &e;
        }
    }
    return nullptr;
}

TShareStore* TSharesStore::FindOrAdd(TTorgChar session, const std::string& share) {
    if (TShareStore* e = Find(session, share)) return e;
    char klas = 0;
    if (!IsShareTradableEx(session, share, klas)) return nullptr;
    // Entries live behind unique_ptr, so pointers to them stay valid when the vector grows.
    entries_.push_back(std::make_unique<TShareStore>(session, share, klas));
    return entries_.back().get();
}

TSharesStore* SharesStore() { return gStore.get(); }

void SharesStoreInit() { gStore = std::make_unique<TSharesStore>(); }

void SharesStoreDone() { gStore.reset(); }

// ---- Get and Show ----

QWidget* GetShareCotirsChart(TTorgChar session, const std::string& share) {
    // Kind 3 also requires IsShareBrocVisible; kinds 4 to 6 require only a tradable share.
    return GetKindWindow(3, session, share, true);
}
QWidget* GetShareSdelsChart(TTorgChar session, const std::string& share) {
    return GetKindWindow(4, session, share, false);
}
QWidget* GetShareCensChart(TTorgChar session, const std::string& share) {
    return GetKindWindow(5, session, share, false);
}
QWidget* GetShareMsgs(TTorgChar session, const std::string& share) { return GetKindWindow(6, session, share, false); }
QWidget* ShowShareCotirsChart(TTorgChar session, const std::string& share) {
    return ShowKindWindow(3, session, share, true);
}
QWidget* ShowShareSdelsChart(TTorgChar session, const std::string& share) {
    return ShowKindWindow(4, session, share, false);
}
QWidget* ShowShareCensChart(TTorgChar session, const std::string& share) {
    return ShowKindWindow(5, session, share, false);
}
QWidget* ShowShareMsgs(TTorgChar session, const std::string& share) { return ShowKindWindow(6, session, share, false); }

// 'I' looks in the slot of kind 1, any other letter in that of kind 2. A docked window is brought
// up through its frame; a floating or absent one is left to OpenCotirsWindow, as these kinds
// aren't made through GetKindWindow here.
void ShowShareCotirs(char kind, TTorgChar session, const std::string& share) {
    ProcessMessagesLogged();
    if (!gStore) {
        LogError("SharesStore = nil");
        return;
    }
    int step = 0;
    if (!CheckShareTradable(session, share, step)) {
        LogError("Share invalid: " + session.str() + "/" + share + " step=" + std::to_string(step));
        return;
    }
    if (!IsShareBrocVisible(session, share)) {
        LogError("Can't show share cotirs: " + session.str() + "/" + share);
        return;
    }
    TShareStore* entry = gStore->FindOrAdd(session, share);
    if (!entry) return;
    QWidget* window = entry->Window(kind == 'I' ? 1 : 2);
    if (window && !FormIsGone(window)) {
        if (QWidget* host = DockHostForm(window)) {
            ShowFormNormal(host);
            return;
        }
    }
    OpenCotirsWindow(kind, session.str(), share);
}

// ---- registration and events ----

void SharesStoreRegisterWindow(TTorgChar session, const std::string& share, QWidget* window) {
    if (!gStore || !window) return;
    if (TShareStore* entry = gStore->FindOrAdd(session, share)) entry->SetWindow(window);
}

void SharesStoreUnregisterWindow(TTorgChar session, const std::string& share, int kind) {
    if (!gStore || kind < 1 || kind > kShareWindowKinds) return;
    // Find, not FindOrAdd: a window on its way out must not create an entry.
    if (TShareStore* entry = gStore->Find(session, share)) entry->Slots[kind - 1] = nullptr;
}

void SharesStoreDockEvent(TTorgChar session, const std::string& share, QWidget* window, int event, QWidget* newTarget,
                          QWidget* host) {
    if (!gStore) return;
    if (TShareStore* entry = gStore->Find(session, share)) entry->DockEvent(window, host, event, newTarget);
}

std::string GetShareStoreTitle(TTorgChar session, const std::string& share) {
    if (!gStore) return {};
    TShareStore* entry = gStore->Find(session, share);
    return entry ? entry->Title : std::string();
}

// The call that makes the frame leaves UseCount at 0, the next makes it 1, then 2, so callers read
// 0 as a new frame still to be filled. The share's entry must exist already, since none is added
// here.
TShareConjoinHostForm* GetShareConjoinHost(TTorgChar session, const std::string& share) {
    if (!gStore || !IsShareTradable(session, share)) return nullptr;
    TShareStore* entry = gStore->Find(session, share);
    if (!entry) return nullptr;
    TShareConjoinHostForm* host = entry->Host();
    if (!host) {
        host = new TShareConjoinHostForm(nullptr, share, session);
        entry->Slots[kHostSlot] = host;
    } else {
        ++host->UseCount;
    }
    return host;
}

TShareConjoinHostForm* FindShareConjoinHost(TTorgChar session, const std::string& share) {
    if (!gStore) return nullptr;
    TShareStore* entry = gStore->Find(session, share);
    return entry ? entry->Host() : nullptr;
}

void SharesStoreClearHost(TTorgChar session, const std::string& share) {
    if (!gStore) return;
    if (TShareStore* entry = gStore->Find(session, share)) entry->Slots[kHostSlot] = nullptr;
}

bool ShareMsgsAddMessage(TTorgChar session, const std::string& share, char kind, const std::string& text) {
    if (kind != 'S') return false;
    TShareWindowForm* window = AsShareWindow(GetShareMsgs(session, share));
    return window && window->AppendShareMessage(text);
}

namespace {
void RefreshKind(int kind) {
    if (!gStore) return;
    // Gathered in QPointers first, so that a window freed by an earlier release or refresh is
    // skipped and the entries aren't walked while forms work.
    std::vector<QPointer<TShareWindowForm>> forms;
    for (const auto& entry : gStore->Entries())
        if (TShareWindowForm* form = AsShareWindow(entry->Window(kind)); form && !FormIsGone(form))
            forms.emplace_back(form);
    // Released by all before any reads again: a file the store wrote anew is then read once, for
    // every chart, rather than kept on the rows a chart still shows.
    for (const QPointer<TShareWindowForm>& form : forms)
        if (form) form->ReleaseShareData();
    for (const QPointer<TShareWindowForm>& form : forms)
        if (form && !FormIsGone(form)) form->RefreshShareData();
}
}  // namespace

void SharesStoreRefreshSdels() { RefreshKind(4); }
void SharesStoreRefreshCens() { RefreshKind(5); }

void SharesStoreSetClosing() {
    if (gStore) gStore->Closing = true;
}

bool SharesStoreIsClosing() { return !gStore || gStore->Closing; }

void SharesStoreCloseAll() {
    if (!gStore) return;
    try {
        // Walked by index with the size read each round, since messages run below may add entries
        // and would invalidate iterators.
        for (std::size_t i = 0; i < gStore->Entries().size(); ++i) {
            TShareStore* entry = gStore->Entries()[i].get();
            try {
                // The frame closes before its windows, because it writes their DockRect on closing
                // and needs them still docked.
                const std::array<int, 7> order{kHostSlot, 0, 1, 2, 3, 4, 5};
                for (int slot : order) {
                    QPointer<QWidget> window = entry->Slots[slot];
                    if (window && WinControlAlive(window)) window->close();
                }
                ProcessMessagesLogged();
            } catch (const std::exception& e) {
                LogError(std::string("SharesStoreCloseAll: ") + e.what());
            }
        }
    } catch (...) {
        // An error outside one entry ends the walk: the program is ending anyway.
    }
}

// ---- layout restore ----

void SharesStoreRestoreWindow(int kind, const std::string& key) {
    if (!gStore) return;
    if (kind == 1 || kind == 2) {
        // This key is a letter, the session and the share: "IAX" gives I, A and X. The share
        // starts after as many bytes as the session takes. Kinds 3 to 6 further down have no
        // leading letter, so two characters are enough there.
        if (key.size() < 3) return;
        const char letter = key[0];
        const TTorgChar session = torg_first_char(key.substr(1));
        const std::string share = key.substr(1 + session.view().size());
        if (!IsShareTradable(session, share) || ShareDatEndPassed(session, share) ||
            !IsShareBrocVisible(session, share))
            return;
        TShareStore* entry = gStore->FindOrAdd(session, share);
        if (!entry) return;
        // Kinds 1 and 2 must be open already: they are looked up, not made, and one that isn't
        // found stays out of RedockList.
        QWidget* window = FindTableWindow("tor_tab_cotir", std::string(1, letter) + session.str() + share);
        if (!window) return;
        entry->Slots[kind - 1] = window;
        entry->RedockList.emplace_back(window);
        return;
    }
    if (kind < 3 || kind > kShareWindowKinds || key.size() < 2) return;
    const TTorgChar session = torg_first_char(key);
    const std::string share = key.substr(session.view().size());
    if (share.empty()) return;
    QWidget* window = GetKindWindow(kind, session, share, kind == 3);
    if (!window) return;
    TShareStore* entry = gStore->Find(session, share);
    entry->Slots[kind - 1] = window;
    entry->RedockList.emplace_back(window);
}

void SharesStoreRestoreDocking() {
    ProcessMessagesLogged();
    if (!gStore) return;
    for (std::size_t i = 0; i < gStore->Entries().size(); ++i) gStore->Entries()[i]->RestoreDocking();
}

// ---- zones and rules ----

TDockZone GetDockZone(QWidget* window, const QPoint& p) {
    // The side strips run the full height and so take the corners. At 500 x 300 a fifth is 100 and
    // 60: x below 100 is zone 3, x from 400 zone 4; between them y below 60 is zone 1 and y from
    // 240 zone 2. The centre stays zone 0. Remainders go to the right and bottom strips: at width
    // 503 the right one is 103 wide.
    TDockZone z;
    if (!WinControlAlive(window)) return z;
    const int w = window->width(), h = window->height();
    const int fifth = w / 5, hfifth = h / 5;
    const auto in = [&](int x0, int x1, int y0, int y1) {
        return p.x() >= x0 && p.x() < x1 && p.y() >= y0 && p.y() < y1;
    };
    // The half of the window to be highlighted, in client coordinates until mapped below. Halves
    // meet without overlap: at width 501 the left covers 0 to 249, the right 250 to 500.
    QRect r;
    if (in(0, fifth, 0, h)) {
        z.zone = 3;
        r = QRect(QPoint(0, 0), QPoint(w / 2 - 1, h - 1));
    } else if (in(fifth, 4 * fifth, 0, hfifth)) {
        z.zone = 1;
        r = QRect(QPoint(0, 0), QPoint(w - 1, h / 2 - 1));
    } else if (in(4 * fifth, w, 0, h)) {
        z.zone = 4;
        r = QRect(QPoint(w / 2, 0), QPoint(w - 1, h - 1));
    } else if (in(fifth, 4 * fifth, 4 * hfifth, h)) {
        z.zone = 2;
        r = QRect(QPoint(0, h / 2), QPoint(w - 1, h - 1));
    }
    if (z.zone != 0) z.rect = QRect(window->mapToGlobal(r.topLeft()), r.size());
    return z;
}

bool IsShareDockClient(TTorgChar session, const std::string& share, QWidget* window) {
    TShareWindowForm* form = AsShareWindow(window);
    return form && form->Dockable && IsShareTradable(form->Session(), form->Share()) && form->Session() == session &&
           form->Share() == share;
}

bool CanDockToShareWindow(QWidget* target, TTorgChar session, const std::string& share, QWidget* dragged) {
    if (!IsShareDockClient(session, share, dragged)) return false;
    QWidget* host = FindShareConjoinHost(session, share);
    // Without a frame any target passes. Once the share has one, the target must be that frame or
    // a docked window, which keeps a second frame from being started.
    return !host || target == host || DockHostForm(target) != nullptr;
}

bool ShareWindowDockOver(QWidget* target, TTorgChar session, const std::string& share, QWidget* dragged,
                         const QPoint& clientPoint, QRect& dockRect) {
    // Emptied first, so a refusal leaves no rectangle from an earlier zone.
    dockRect = QRect();
    if (!target || dragged == target || !CanDockToShareWindow(target, session, share, dragged)) return false;
    const TDockZone z = GetDockZone(target, clientPoint);
    if (z.zone == 0) return false;
    dockRect = z.rect;
    return true;
}

// The target becomes the first window of a new frame, and the dropped one splits it at the zone's
// side. When the share has a frame already, nothing is docked here and the result is false.
bool ShareWindowDockClient(QWidget* target, QWidget* dropped, const QPoint& clientPoint) {
    TShareWindowForm* a = AsShareWindow(target);
    TShareWindowForm* b = AsShareWindow(dropped);
    if (!a || !b || a == b || !IsShareDockClient(a->Session(), a->Share(), b)) return false;
    QPointer<TShareWindowForm> guardA(a), guardB(b);
    a->setUpdatesEnabled(false);
    QPointer<TShareConjoinHostForm> host;
    bool joined = false;
    try {
        const TDockZone z = GetDockZone(a, clientPoint);
        if (z.zone >= 1 && z.zone <= 4) {
            host = GetShareConjoinHost(a->Session(), a->Share());
            if (host) {
                host->LockUpdates();
                if (host->UseCount == 0) {
                    // Must precede DockWindow, which re-parents the target: until then its
                    // geometry is that of a top-level window, and the frame takes over its place.
                    host->setGeometry(a->geometry());
                    host->DockWindow(a, 0);
                    host->DockWindow(b, z.zone);
                    host->show();
                    ProcessMessagesLogged();
                    joined = true;
                }
            }
        }
    } catch (const std::exception& e) {
        LogError(std::string("ShareWindowDockClient: ") + e.what());
    }
    // Outside the try block, so a caught exception also ends the update locks. Frame and target
    // are tested because the messages run above may have deleted them.
    if (host) host->UnlockUpdates();
    if (guardA) guardA->setUpdatesEnabled(true);
    return joined;
}
