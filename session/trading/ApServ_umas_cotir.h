#pragma once
// The quote-window registry: one quote book per trading-system service, session and instrument
// for which a quote window is open. It makes a book when the first window of an instrument
// opens and frees it when the last one closes, builds the quote messages that describe an order
// change, routes every quote message to its book (queued while the book loads, applied when it
// is ready, freed otherwise) and resets or reloads the books of a trading system that is
// reinitialised.
//
// The books themselves belong to the market-data windows; the registry knows them through
// TCotirWindow_abstract and makes them through a factory that the windows install (tests
// install a recording book).
//
// User-interface thread only; no locks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "session/trading/TorgChar.h"
#include "session/trading/ZavTerms.h"

class TApserv_internal_data_item_abstract;
class TClientDataSet;
class TFieldName;

// Character fields (session, side, order type) hold one whole character: the server's letters
// may be Cyrillic.

// One quote message. Kinds (tip_soob): 'Z' best-quote row, 'C' standard or condition quote, 'A'
// addressed quote, 'e' own order, 'D' group deletion. Sub-kinds (podtip_soob): 'U' add or
// replace, 'I' quantity changed in place, 'D' delete; for 'Z' also 'A' (add); for 'D' always 'Z'.
struct TQSoob_abstract : TZavTerms {
    char tip_soob = 0;
    char podtip_soob = 0;
    TTorgChar tip_op;   // 's' sale, 'b' buy; for 'D' any other letter means both sides
    TTorgChar tip_dop;  // order type; for 'D' "*" means every type
    Currency summ{}, kolich{}, summ_obr{};
    TDateTime vdat = 0, dat = 0;
    std::string br_cot, brocer, brocer2;
    Currency kolich_delta{};  // sub-kind 'I': new quantity minus old
    std::string zav;
    Currency summ_cup{};
    bool nodrob_zav = false;
    std::int32_t shlot_num = 0;
};

// The message as this exchange addresses it: by the instrument's session and share.
struct TQSoob_KVR : TQSoob_abstract {
    TTorgChar session;
    std::string share;
};
using PQSoob_KVR = std::unique_ptr<TQSoob_KVR>;

// A quote window as the registry knows it: its identity only.
using TCotirWindowRef = const void*;
// What a book asks of a window that bound itself to it (declared with the books, market/quotes/).
class TCotirBookWindow;

// A quote book: the in-memory order book of one instrument that the quote windows show. The
// registry reaches it only through its virtual operations; every other operation and the
// bodies of LoadAll, ApplySoob and Clear are the market-data windows' (market/quotes/), so that
// the session never links them. Everything runs on the user-interface thread.
class TCotirWindow_abstract {
public:
    TCotirWindow_abstract();
    // Frees the datasets, the queue and the reload target; the subclass clears first.
    virtual ~TCotirWindow_abstract();
    TCotirWindow_abstract(const TCotirWindow_abstract&) = delete;
    TCotirWindow_abstract& operator=(const TCotirWindow_abstract&) = delete;

    // ---- the registry's ----
    std::int32_t kind = 1;
    std::string wservis;
    TTorgChar session;
    std::string share;

    // ---- the book's, in order ----
    std::int32_t in_use = 0;  // 1 while the registry lists it
    TApserv_internal_data_item_abstract* torg = nullptr;
    std::string torg_code;
    Currency lot = Currency::FromInt(1);  // the share's lot, flag of fractional lots and currency
    bool flot = false;                    // factor: for the display texts only
    double curs = 0;
    Currency s_curs{}, min_cotir{}, max_cotir{}, min_sum{}, max_sum{};
    // The six quote lists, the summary ladder and the cursor the load steps clone tables into.
    std::unique_ptr<TClientDataSet> sale_std, buy_std, sale_cond, buy_cond, sale_addr, buy_addr, itog, load_cursor;
    // 0 new or cleared, 1 loading, 2 replaying the queue and setting texts, 3 ready, 4 detached.
    std::int32_t load_state = 0;
    char mode = 'C';                // 'C' summary computed from the quotes, 'I' read from the best quotes
    std::vector<PQSoob_KVR> queue;  // arrived while loading (states 1 and 2); owned
    TCotirWindowRef cotirs_window = nullptr;
    TCotirWindowRef itog_window = nullptr;
    bool torg_window = false;
    std::int32_t add_count = 0, edit_count = 0;
    TCotirWindowRef owner_window = nullptr;  // the window that bound itself last
    WindowHandle owner_handle = 0;           // gets WM_APP_COTIR_CHANGED

    // ---- virtual operations ----
    // Builds the book from the local tables and applies its queue (createTables: anew).
    virtual void LoadAll(bool createTables) = 0;
    // Applies one message and frees it; false when it was not applied (none, or 'Z' in mode 'C').
    virtual bool ApplySoob(PQSoob_KVR soob) = 0;
    // Frees the datasets and the queue, forgets the windows; state 0.
    virtual void Clear() = 0;
    // The eleven operations of the exchange, in slot order.
    virtual bool LoadLotParams() = 0;                               // 0; may raise
    virtual void LoadShareLimits() = 0;                             // 1
    virtual void MarkLimitRows() = 0;                               // 2
    virtual std::string GetAvgDealPriceText() = 0;                  // 3
    virtual bool CheckShare(bool log) = 0;                          // 4
    virtual std::string GetTitle() = 0;                             // 5
    virtual std::string GetShareFilter() = 0;                       // 6
    virtual std::string GetShareStateFilter() = 0;                  // 7
    virtual bool IsEmpty() = 0;                                     // 8
    virtual void SetShareFilter(TClientDataSet& dataSet) = 0;       // 9
    virtual void SetShareStateFilter(TClientDataSet& dataSet) = 0;  // 10

    // The views of the book that the diagnostic quote window shows, in this order.
    enum class TQuoteView : std::uint8_t { BuyAll, SellAll, BuyCond, SellCond, BuyAddr, SellAddr, Itog };
    // The book's dataset of a view, owned by the book; none when the book keeps no such view.
    virtual TClientDataSet* QuoteDataSet(TQuoteView view) { return nullptr; }

    // ---- the book's operations (market/quotes/) ----
    void Reload();  // LoadAll(false)
    bool CreateTables();
    bool LoadCotirAllREV();
    bool LoadCotirAddrREV();
    bool LoadCotirFromZav();
    bool ItogCalc();
    bool ItogLoad();
    void SetVisual(char visualMode, TClientDataSet& dataSet);
    void SetVisualAll();
    void CheckOwnZav(TClientDataSet& dataSet);
    void ClearItogRow();
    void clear_clientdataset(TClientDataSet& dataSet);
    void add_clientdataset_standart(TClientDataSet& source, TClientDataSet& target, char copyMode);
    void MarkOwnZav(TClientDataSet& dataSet, const std::string& zav, TTorgChar tip_dop);
    bool ApplyItog(const TQSoob_KVR& soob);
    bool ApplyChange(const TQSoob_KVR& soob);
    bool ApplyAdd(const TQSoob_KVR& soob);
    bool ApplyOwn(const TQSoob_KVR& soob);
    bool ApplyClear(const TQSoob_KVR& soob);
    // A window binds itself after registering: it becomes the owner, and its hooks are called
    // while it is the book's current-quotes or summary window. Unbind before the window goes.
    void BindWindow(TCotirWindowRef window, TCotirBookWindow* hooks, WindowHandle handle);
    void UnbindWindow(TCotirWindowRef window);

protected:
    friend class TCotirBookReloadTarget;
    // Lets the user interface process messages when the walks may; false when the book went
    // meanwhile.
    bool Pump();
    // A load stopped: the queue goes, and a full reload waits for the trading system.
    void LoadFailed();
    // Applies the queue in arrival order until it stays empty (messages that arrive while it is
    // applied join its end).
    void ReplayQueue();
    // The windows' hooks, for the bound current-quotes and summary windows.
    void RefreshViews();
    void AfterChangeCotirs();
    // Frees the eight datasets; bound windows are told to rebind.
    void FreeDataSets();
    // Applies one message by its kind.
    void Dispatch(const TQSoob_KVR& soob);
    // The summary row of a standard quote's change to one quantity (place leads the log texts);
    // false when a deletion found no row.
    bool ChangeItog(const TQSoob_KVR& soob, const TFieldName& side, const std::string& place);
    struct TBoundHooks {
        TCotirWindowRef window;
        TCotirBookWindow* hooks;
    };
    std::vector<TBoundHooks> bound_;
    // Takes the book's own posts (the reload after a failed load); made on first use.
    std::unique_ptr<MessageTarget> reload_target_;
    bool retrying_ = false;  // the running load is the reload a failed one scheduled
    bool pump_ = true;       // the walks may let the user interface process messages
    bool applying_ = false;  // a message is being applied: one that arrives meanwhile waits in the queue
    // Set false when the book goes: a load that pumped finds out whether it still has a book.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Makes a book (kind, service, session, instrument and trading system set by the registry).
using TCotirWindowFactory = std::function<std::unique_ptr<TCotirWindow_abstract>()>;

// An order as the order handlers pass it to the registry.
struct Tzav_KVR : TZavTerms {
    std::string zav;
    TDateTime vdat = 0;
    TDateTime dat = 0;
    Currency summ{};
    Currency summ_obr{};
    Currency kolich{};
    std::string share;
    TTorgChar session;
    TTorgChar tip_op;
    TTorgChar tip_dop;
    std::string br_cot;
    std::string brocer;
    std::string brocer2;
    std::string subclient;
    Currency summ_cup{};
    bool nodrob_zav = false;
    std::int32_t shlot_num = 0;
};

class Tcotir_main {
public:
    explicit Tcotir_main(TCotirWindowFactory factory);
    ~Tcotir_main();
    Tcotir_main(const Tcotir_main&) = delete;
    Tcotir_main& operator=(const Tcotir_main&) = delete;

    // The first book of kind 1 of this service, instrument and session.
    TCotirWindow_abstract* find_book(const std::string& wservis, const std::string& share, TTorgChar session);
    // A window opens ('A') or closes ('D'); window type 'C' current quotes, 'I' summary, 'T'
    // trading. The book when it is ready ('A') or still lives ('D'); none otherwise.
    TCotirWindow_abstract* work_cotirwindow(char operation, char windowType, TCotirWindowRef window,
                                            const std::string& share, const std::string& session,
                                            const std::string& wservis);
    void free_book(TCotirWindow_abstract* book);
    // Every book reloads its instrument parameters; a book that fails is passed over.
    void refresh_all();
    // Routes one message (taken over) to its book.
    void put_soob(TApserv_internal_data_item_abstract& torg, PQSoob_KVR soob);
    void put_soob_share(TApserv_internal_data_item_abstract& torg, PQSoob_KVR soob);
    // The quote messages of one order change by the handler's result letter ("a", "u", "d").
    void work_zav_cotir(TApserv_internal_data_item_abstract& torg, const std::string& result, const Tzav_KVR& zavNew,
                        const Tzav_KVR& zavOld);
    void work_zav_own(TApserv_internal_data_item_abstract& torg, const std::string& result, const Tzav_KVR& zavNew,
                      const Tzav_KVR& zavOld);
    void work_zav_addr(TApserv_internal_data_item_abstract& torg, const std::string& result, const Tzav_KVR& zavNew,
                       const Tzav_KVR& zavOld);
    // Mode 0: the system is ready, its books reload; 1 and 2: its books detached (2 forgets it).
    void torg_changed(TApserv_internal_data_item_abstract& torg, std::int32_t mode);

    // Slots, empty ones included.
    std::size_t Slots() const { return books_.size(); }
    TCotirWindow_abstract* Book(std::size_t i) const { return books_[i].get(); }

private:
    void WorkZav(char kind, TApserv_internal_data_item_abstract& torg, const std::string& result,
                 const Tzav_KVR& zavNew, const Tzav_KVR& zavOld);
    void Route(TCotirWindow_abstract* book, PQSoob_KVR soob);

    TCotirWindowFactory factory_;
    std::vector<std::unique_ptr<TCotirWindow_abstract>> books_;
};

// The process-wide registry: made by the client's start with the books' factory, freed at its
// end; none outside. Made, it follows the trading systems' state (set_torg_state_listener).
void cotir_main_create(TCotirWindowFactory factory);
void cotir_main_free();
Tcotir_main* cotir_main();
