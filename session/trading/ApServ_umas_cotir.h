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
#include "session/trading/TorgChar.h"

class TApserv_internal_data_item_abstract;
class TClientDataSet;

// Character fields (session, side, order type) hold one whole character: the server's letters
// may be Cyrillic.

// One quote message. Kinds: 'C' quote row, 'e' own order, 'A' addressed quote row (sub-kinds
// 'D', 'U', 'I'), 'Z' best-quote row (the operation in upper case), 'D' group deletion ('Z').
struct TQSoob_KVR {
    char kind = 0;
    char sub_kind = 0;
    TTorgChar session;
    std::string share;
    TTorgChar tip_op;
    TTorgChar tip_dop;
    Currency summ{}, kolich{}, summ_obr{}, summ_cup{};
    TDateTime vdat = 0, dat = 0;
    std::string zav, br_cot, brocer, brocer2, c_reg, c_st_pos, c_st_opl, c_dop;
    std::int32_t c_sr_pos = 0, c_sr_opl = 0, shlot_num = 0;
    bool nodrob_zav = false;
    Currency kolich_change{};  // sub-kind 'I': new quantity minus old
};
using PQSoob_KVR = std::unique_ptr<TQSoob_KVR>;

// A quote window as the registry knows it: its identity only.
using TCotirWindowRef = const void*;

// A quote book as the registry uses it.
class TCotirWindow_abstract {
public:
    virtual ~TCotirWindow_abstract() = default;

    std::int32_t kind = 1;
    std::string wservis;
    TTorgChar session;
    std::string share;
    TApserv_internal_data_item_abstract* torg = nullptr;
    // 0 new or cleared, 1 and 2 loading, 3 ready, 4 detached from its trading system.
    std::int32_t state = 0;
    std::vector<PQSoob_KVR> queue;  // arrived while loading
    TCotirWindowRef cotirWindow = nullptr;
    TCotirWindowRef itogWindow = nullptr;
    bool torgFlag = false;

    // Builds the book from the local tables and applies its queue.
    virtual void LoadAll(bool flag) = 0;
    // Applies one message and frees it.
    virtual void ApplySoob(PQSoob_KVR soob) = 0;
    // Frees the book's data and queue; state 0.
    virtual void Clear() = 0;
    virtual std::string GetTitle() = 0;
    // Reloads the instrument's parameters; may raise.
    virtual void LoadLotParams() = 0;

    // The views of the book that the diagnostic quote window shows, in this order.
    enum class TQuoteView : std::uint8_t { BuyAll, SellAll, BuyCond, SellCond, BuyAddr, SellAddr, Itog };
    // The book's dataset of a view, owned by the book; none when the book keeps no such view.
    virtual TClientDataSet* QuoteDataSet(TQuoteView view) { return nullptr; }
};

// Makes a book (kind, service, session, instrument and trading system set by the registry).
using TCotirWindowFactory = std::function<std::unique_ptr<TCotirWindow_abstract>()>;

// An order as the order handlers pass it to the registry.
struct Tzav_KVR {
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
    std::string c_reg;
    std::string c_st_pos;
    std::string c_st_opl;
    std::int32_t c_sr_pos = 0;
    std::int32_t c_sr_opl = 0;
    std::string c_dop;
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
