#pragma once
// The trading client's shared view of the local store (TdatmodTorgClient): clone cursors of the
// tables many windows read, the look-ups the whole client uses (instrument by session and code,
// own orders, own instrument list, trader clients, client names), two deal mirrors (per client
// and per instrument: totals and average prices of the user's deals), the base-instrument list,
// and the event queue with its one-second timer that turns the store's events into work on the
// windows. One instance, made by the application shell and registered as the session's data
// module. Everything but PutGetEvent runs on the user-interface thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/datamodule/DataModuleEvents.h"
#include "session/trading/TShareData.h"
#include "session/trading/TorgChar.h"
#include "session/datamodule/TorgClientFaces.h"

class Ttuz_database_xran;

// One base share of the base-instrument list: the share's section, group, unit, name and
// description, with the base share's own code. It only holds them.
class T_BaseShareData {
public:
    T_BaseShareData(std::string cSection, std::string cGroup, std::string cUnit, std::string baseShareCode,
                    std::string shareName, std::string cDescr)
        : CSection(std::move(cSection)),
          CGroup(std::move(cGroup)),
          CUnit(std::move(cUnit)),
          BaseShareCode(std::move(baseShareCode)),
          ShareName(std::move(shareName)),
          CDescr(std::move(cDescr)) {}
    std::string CSection, CGroup, CUnit, BaseShareCode, ShareName, CDescr;
};

// The trading system whose tables the module shows.
struct TDataModuleSystem {
    std::string wservis;      // its service group in the store
    std::string brocer;       // the user's participant code there
    std::int32_t trader = 0;  // the user's trader number there
};

// The link to the application server as the timer watches it.
struct TDataModuleLink {
    std::function<bool()> connected;        // the link's connected flag (cl_link_connected)
    std::function<bool()> lost;             // its peer is gone
    std::function<void()> setDisconnected;  // mark it disconnected
};

// The tables the module waits for before it builds the base list and starts its timer.
extern const std::vector<std::string> kVorTables;

class TdatmodTorgClient final : public MessageTarget, public TTorgDataModule {
public:
    // Work of one tick: at most this many records and this long, the rest waits for the next.
    static constexpr std::size_t kEventsPerTick = 5000;
    static constexpr std::chrono::milliseconds kTickBudget{200};
    static constexpr unsigned kMainTimerInterval = 1000;

    // DataModuleCreate: the share cache at its initial values, the queue ready, MainTimer off.
    TdatmodTorgClient();
    ~TdatmodTorgClient() override;

    // ---- TTorgDataModule ----
    bool PutGetEvent(char op, std::string& kind, std::string& code, std::string& f3, std::string& f4,
                     std::string& f5) override;
    bool InitTables(bool reinit) override;
    void RebindTableWindow(const Tlist_window_show_item& entry) override;
    void CloseDealMirrors() override;

    // ---- deal mirrors ----
    bool MakeSdelsMirror();
    // Adds one of the user's deals: its sale for client csale when sale, its buy for client cbuy
    // when buy. Every changed row is worked out before any is posted, so a sum the mirror cannot
    // hold raises and leaves the mirrors as they were.
    void AddDealToMirrors(bool sale, bool buy, const std::string& csale, const std::string& cbuy,
                          const std::string& session, const std::string& share, double kolich, double summp);

    // ---- look-ups ----
    // An instrument is named by its session letter, one whole character (the empty one for
    // none), and its code.
    bool IsOwnListShare(TTorgChar session, const std::string& share);
    bool IsOwnListShareStr(const std::string& session, const std::string& share);
    bool EditOwnShareList(char op, TTorgChar session, const std::string& share);
    bool EditTraderClients(char op, const std::string& brocer, std::int32_t trader, const std::string& client);
    bool IsOwnZavByNum(const std::string& zav);
    void FindOwnZavByParams(char op, std::string& zav, Currency summ, Currency kolich);
    void GetMainTorgSystem(std::string& brocer, std::int32_t& trader) const;
    std::unique_ptr<TShareData> GetShareData(const std::string& share, TTorgChar session);
    void FillShareData(TShareData* data);
    void ResetShareCache() override;
    void GetShareDescription(const std::string& kind, TTorgChar session, const std::string& share, std::string& text);
    Currency GetShareLot(TTorgChar session, const std::string& share, bool& flot);
    bool GetShareLotRate(TTorgChar session, const std::string& share, Currency& lot, bool& flot, double& rate);
    int GetShareMinMaxSum(TTorgChar session, const std::string& share, Currency& min_sum, Currency& max_sum);
    Currency GetShareSdelTotals(TTorgChar session, const std::string& share);
    bool GetShareCotirTotals(TTorgChar session, const std::string& share, double& c_chag, Currency& cot_s_sum,
                             Currency& cot_b_sum, Currency& max_sum, Currency& min_sum);
    char GetShareTip(TTorgChar session, const std::string& share);
    void FillOwnListClients(std::string& client);
    void GetClientName(const std::string& client, std::string& name);
    static void ZavStateText(const std::string& state, std::string& text);

    // ---- timer ----
    void MainTimerOnTimer();
    void MainTimerProc();
    bool MainTimerEnabled() const { return mainTimerEnabled_; }
    // The main window's close query stops the timer.
    void StopMainTimer() override;
    void DebugDump(const std::string& sections, const std::string& caption) override;

    // ---- wiring that tests replace ----
    void SetCurrentSystemSource(std::function<std::optional<TDataModuleSystem>()> source);
    void SetLink(TDataModuleLink link);
    void SetExportDownload(std::function<int(char, const std::string&, const std::string&, TDateTime)> download);
    void SetTickLimits(std::size_t events, std::chrono::milliseconds budget);
    std::size_t QueuedEvents() { return queue_.Size(); }

    // ---- datasets, in declared order ----
    TClientDataSet cdsOwnShareList;
    TClientDataSet cdsShares;
    TClientDataSet cdsZavs;
    TClientDataSet cdsClientBr;
    TClientDataSet cdsSdels;
    TClientDataSet cdsItogCotirsMirror;
    TClientDataSet cdsCotirsClone;
    TClientDataSet cdsCotirsBest;
    TClientDataSet cdsCotirsMirror;
    TClientDataSet cdsSdelsMirCli;
    TClientDataSet cdsSdelsMirSh;
    TClientDataSet cdsPravaMM;
    TClientDataSet cdsBrocerList;
    TClientDataSet cdsObuz;
    TClientDataSet cdsMpozClient;
    TClientDataSet cdsTraderBr;
    TClientDataSet cdsTraderClient;
    // The base-instrument list of the base-instrument window, built in memory.
    TClientDataSet adoBaseShares;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;

private:
    struct Binding {
        const char* table;
        TClientDataSet* dataset;
    };
    // The coalesced refreshes of one tick.
    struct TickFlags {
        bool sdels = false, sdelsAll = false, cenDay = false, index = false, news = false;
    };

    std::vector<Binding> Bindings();
    TClientDataSet* DatasetOf(const std::string& table);
    void ReleaseClones();
    void CreateMirrors();
    // The quote mirrors are defined only: nothing fills them, the debug dump reads them when open.
    void DefineQuoteMirrors();
    void BuildBaseShares();
    bool LocateShare(TTorgChar session, const std::string& share);
    bool LookupShareLot(TTorgChar session, const std::string& share);
    std::optional<TDataModuleSystem> CurrentSystem() const;
    Ttuz_database_xran* Store() const;

    void RouteEvent(const TDataModuleEvent& e, TickFlags& flags);
    void RunRefreshes(const TickFlags& flags);
    void DaySdelExport();
    void UpdateClockPanel();
    void ShareBoundsMessage(const std::string& text);
    void AuctionMessage(const std::string& text);
    void AuctionTimerMessage(const std::string& text);
    void AucsPanelMessage(const std::string& text);
    void WarnOnTorgSessionTerm(const std::string& text);
    void TorgExportMessage(const std::string& text);
    void StartMainTimer();
    // WM_APP_SDEL_REFRESH to every form.
    static void PostSdelRefresh();

    TDataModuleEventQueue queue_;
    bool mainTimerEnabled_ = false;
    std::size_t eventsPerTick_ = kEventsPerTick;
    std::chrono::milliseconds tickBudget_ = kTickBudget;
    std::int32_t exportCountdown_ = 0;
    // A reload closed the mirrors and no re-bind has opened them again yet.
    bool rebindPending_ = false;
    // Share look-up cache.
    TTorgChar cacheSession_;
    std::string cacheShare_;
    Currency cacheLot_ = Currency::FromInt(1);
    bool cacheFlot_ = false;
    double cacheRate_ = 0;
    // Deal numbers already in the mirrors; emptied with them.
    std::unordered_set<std::string> countedDeals_;
    // The tracked datasets of the dump (nothing adds to it).
    std::vector<std::pair<std::string, TClientDataSet*>> tracked_;
    // The service group the datasets are bound in.
    std::string boundWservis_;
    std::function<std::optional<TDataModuleSystem>()> currentSystem_;
    TDataModuleLink link_;
    std::function<int(char, const std::string&, const std::string&, TDateTime)> exportDownload_;
};
