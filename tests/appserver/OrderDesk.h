#pragma once
// The test server's order desk: it takes the terminal's calls of the order procedures of one
// trading system, "art_sp_zavedit_broc" (place or change an order) and "tor_sp_zavs_broc_delete"
// (delete one), whose parameters are the order's argument text (OrderText.h) clear-signed under
// the user's key, and plays the exchange behind them:
//
//   - the signed text must verify by a trusted public key (SignatureCheck.h) and read as an order
//     the exchange takes: of a known instrument, of a known order type ('1', '2', '6', 'a', 'c',
//     'd', 'n') and operation, for a client, at a price within the instrument's band (min_sum to
//     max_sum of tor_tab_share, when it has one); else the caller is answered "error" with a
//     Russian text, and nothing changes and nothing is broadcast;
//   - an order is matched against its instrument's book by price, then time (OrderBook.h); the
//     fills become deals, what is left rests; a change takes the order out and enters it again
//     with the same number; a deletion takes out what rests;
//   - the caller is answered "zav" (the order's number; new ones are "001/001/" and a count) and
//     "state" ('1' resting, 'y' executed, 'n' deleted; a partly filled order rests as '1', with
//     kolich_ob telling what was filled, so that it can still be changed or deleted);
//   - every change goes to the model and out to every logged-on terminal as a trading message
//     (TradingStream.h): orders (C) in tor_tab_cotir, deals (S) in tor_tab_sdel_all, best quotes
//     (Z) in tor_tab_cotir_best; the own tables tor_tab_zav and tor_tab_sdel of the desk's
//     participants are kept in the model, so that a table asked for later agrees with what was
//     broadcast (the terminal fills its own from the messages).
//
// It also takes the participants' off-exchange deals, signed as the orders are (OrderText.h
// names their values): "art_sp_vb_sdel" registers a deal (a new one under "001/001/" and a
// count) or changes one of the caller's, "art_sp_vb_sdel_cancel" asks its cancellation and
// "art_sp_vb_sdel_delete" deletes it; each sets the deal's row of tor_tab_vb_sdel in the model
// (status 'o', 'p' and 'd'), which terminals read with the table's changes, and answers
// "result": the deal's number and status on two lines.
//
// The book starts as tor_tab_cotir of the model, and the own orders that tor_tab_zav holds
// active ('1', or 'c' partly filled) rest in it too, entered into tor_tab_cotir where it lacks
// them: what the terminal's lists show as active can be changed, deleted and traded with. Only
// tor_tab_cotir is required; of the other tables the desk writes the fields the model's table
// has, and passes over a missing table. Every change is stamped with the time it is made at.
// A fully executed order is told as a C message that enters it and one that deletes it, after
// its deals: the terminal then finds its order withdrawn with a deal, which it takes as executed.
//
// The exchange's own market (DayEngine.h) places, changes and withdraws its orders at the desk
// too (MarketEnter, MarketWithdraw): one book per instrument holds the market's quotes and the
// participants' orders, a crossing order trades with the best of them at their price and time,
// and the market's new orders trade with the participants' resting ones. Every deal moves the
// instrument's figures in tor_tab_share (told by the S message itself, which leads with the
// price's move since the instrument's last deal: '+', '-' or a blank) and the positions of the
// desk's participants in tor_tab_mpoz and tor_tab_spoz; a change of a best quote tells its
// side's totals on the instrument too (the '3' message, kept in tor_tab_share).
//
// A client's money position (tor_tab_mpoz, one row per client and kind of payment) is held on a
// clearing account of clr_tab_account: a row the deal makes takes the account the order named
// (the order form's choice, the default it finds from the same tables), else the one the client's
// trades of the session are booked on as the terminal finds it (the client's link of
// clr_tab_account_depo, else the participant's default client account of the session, tip 2 and
// tip_def 1, or its default own one, tip 1); a row already held keeps its account unless it has
// none.
//
// Its settings come from a desk file of the scenarios (LoadDeskSettings):
//
//   # a comment
//   service WSERVIS CODE                 the trading system's service group and the number of
//                                        its messages' service in version-4 records
//   participant USER BROCER TRADER       a user who may trade, with the participant code and
//                                        trader number of his orders
//   refuse SESSION SHARE EVERY           every EVERY-th order placed on the instrument is
//                                        refused, as the exchange's trading system refuses an
//                                        order it cannot take; the others go on as usual
//
// and the trusted keys from the server's --trusted-key file. Its messages and answers come from
// the model's server (TableModel::ServerName), as the model's table answers do: a terminal finds
// its session's crypto context by that name, so it is the application server's own.
//
// Safe from any thread: calls are served one at a time.

#include "tests/appserver/AppPacket.h"
#include "tests/appserver/AppRecord.h"
#include "tests/appserver/DayClock.h"
#include "tests/appserver/OrderBook.h"
#include "tests/appserver/OrderText.h"
#include "tests/appserver/SignatureCheck.h"
#include "tests/appserver/TableModel.h"
#include "tests/appserver/TradingStream.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace appserver {

inline constexpr char kPlaceOrderProcedure[] = "art_sp_zavedit_broc";
inline constexpr char kDeleteOrderProcedure[] = "tor_sp_zavs_broc_delete";
inline constexpr char kVBDealProcedure[] = "art_sp_vb_sdel";
inline constexpr char kVBCancelProcedure[] = "art_sp_vb_sdel_cancel";
inline constexpr char kVBDeleteProcedure[] = "art_sp_vb_sdel_delete";

struct DeskParticipant {
    std::string brocer;
    std::int32_t trader = 0;
};

struct DeskSettings {
    std::string wservis;
    std::uint16_t serviceCode = 0;
    std::map<std::string, DeskParticipant> participants;                      // by user name
    std::map<std::pair<std::string, std::string>, std::int32_t> refuseEvery;  // by session and share
    std::string trustedKeys;                                                  // ASCII-armoured public keys
    DayCalendar calendar;  // the day's one clock, which stamps orders and deals; the machine's without a day
};

// The service and participants of a desk file of the scenarios (scenarios/FILE); raises naming
// the line on a mistake. The keys are left for the caller.
DeskSettings LoadDeskSettings(std::string_view file);

// What a call comes to.
struct DeskAnswer {
    std::string zav;
    std::string state;
    std::string result;                 // an off-exchange deal's "<number>\r\n<status>"
    std::string error;                  // the refusal; empty when the call was carried out
    std::vector<RecordSpec> broadcast;  // for every logged-on terminal, the caller's too
};

// An order of the exchange's own market (DayEngine.h), by one of its quoting codes.
struct MarketOrder {
    std::string zav;  // its number: an order of it that rests is changed (taken out, entered again)
    std::string session;
    std::string share;
    Side side = Side::Buy;
    Amount price = 0;
    Amount quantity = 0;
    std::string trader;
    bool fillOnly = false;  // trades with what it meets and rests nothing: a deal the market takes
};

// A call as the desk received it, for the tests.
struct DeskEntry {
    std::string user;
    std::string procedure;
    std::string param;  // the signed text as it came
    std::string text;   // the text a trusted key signed; empty when none did
    std::string zav;
    std::string state;
    std::string error;
};

class OrderDesk {
public:
    // Raises std::runtime_error when the model lacks tor_tab_cotir of the service, a row of it
    // does not read as an order, or the keys do not import.
    OrderDesk(TableModel& model, DeskSettings settings);

    // Whether a "tabl"/"get2" of this procedure and service group is the desk's.
    bool Serves(const std::string& procedure, const std::string& wservis) const;
    // Carries out a call of one of the desk's procedures by the user whose session it came on.
    DeskAnswer Call(const std::string& procedure, const std::string& param, const std::string& user);
    // The "tabl"/"sen2" that answers the request (record) with its fields (request).
    RecordSpec AnswerRecord(const DeskAnswer& answer, const RequestFields& request, const Record& record) const;
    // Every call received so far, in order.
    std::vector<DeskEntry> Received() const;

    // The exchange's own market, whose orders meet the participants' in one book per instrument:
    // an order entered, or changed, at `when` (DateTimeMs) and matched as a participant's is, and
    // one of its resting orders withdrawn. Answers what is told; nothing is refused.
    DeskAnswer MarketEnter(const MarketOrder& order, std::int64_t when);
    DeskAnswer MarketWithdraw(const std::string& zav, std::int64_t when);
    // The orders resting on a side of an instrument, best first.
    std::vector<BookOrder> Resting(const std::string& session, const std::string& share, Side side) const;
    // The instrument's last deal price (summt of tor_tab_share, then of every deal); 0 before any.
    Amount LastPrice(const std::string& session, const std::string& share) const;
    // Whether the instrument's book stands crossed: its best buy at or above its best sell (an
    // auction's book of the day may stand so; matching never leaves one).
    bool Crossed(const std::string& session, const std::string& share) const;

private:
    // The best quote of a side as the model holds it: its key texts as stored.
    struct Best {
        std::string tipOp;
        std::string priceText;
        Amount price = 0;
        Amount quantity = 0;
    };
    using Row = TableModel::NamedRow;

    DeskAnswer Place(const std::string& text, const DeskParticipant& participant);
    DeskAnswer Delete(const std::string& text, const DeskParticipant& participant);
    // The off-exchange deal procedures of the text: the deal's row put into the model.
    DeskAnswer VBDeal(const std::string& procedure, const std::string& text, const DeskParticipant& participant);
    // Enters the order at `now` (a datetime text) and tells of its fills, then of the order
    // itself as it is left (row: its fields for tor_tab_cotir and tor_tab_zav; a participant's
    // own order goes to tor_tab_zav too, an order that may not rest is told of by its fills
    // only), then of the instrument's best quotes.
    DeskAnswer Enter(BookOrder order, const Row& row, const std::string& now, bool own, bool rest = true);
    // One fill of the order coming in (order): its deal, and the resting order it met; the
    // instrument's deal figures and the own participants' positions follow it.
    void Deal(const Fill& fill, const BookOrder& order, const std::string& now, DeskAnswer& answer);
    // A row put into the model's table, or told by the stream, as changed at at_.
    TableModel::NamedRow Store(const std::string& table, const std::vector<std::string>& keys, const Row& row);
    RecordSpec Tell(const std::string& table, const Row& row, const Row& told = {});
    // The own orders of tor_tab_zav that are active yet missing from the book: into the book and
    // tor_tab_cotir, with the instruments' best quotes.
    void RestActiveOwnOrders(const std::vector<Row>& own);
    // The clearing account a client's trade of the session is booked on: `named`, the account
    // its order named, else the terminal's rules for the default over the model's tables; 0 when
    // none is.
    std::int64_t ClearingAccount(const std::string& brocer, const std::string& client, const std::string& session,
                                 std::int64_t named) const;
    // The deal's figures of the instrument in tor_tab_share, as a terminal reckons them from it.
    void Figures(const std::string& session, const std::string& share, Amount price, Amount quantity,
                 const std::string& now);
    // The money and goods positions of the side's client (tor_tab_mpoz, tor_tab_spoz), when the
    // side is a participant of the desk: a buyer pays and receives, a seller is paid and delivers.
    void Positions(const BookOrder& side, bool buys, Amount price, Amount quantity);
    // Puts the fields of row on the own order it names (tor_tab_zav).
    void OwnOrder(const Row& row);
    // The best quotes of the instrument that differ from the model's: removed and put anew.
    void TellBest(const std::string& session, const std::string& share, DeskAnswer& answer);
    // The totals of a side of the instrument (its best price and the quantity there), when the
    // model's tor_tab_share keeps them.
    void TellTotals(const std::string& session, const std::string& share, Side side,
                    const std::optional<std::pair<Amount, Amount>>& best, DeskAnswer& answer);
    bool Own(const std::string& brocer) const;
    // The fields of row that the model's table has; nothing when it has no such table.
    std::optional<Row> Fit(const std::string& table, const Row& row) const;
    // "001/001/" and the counter's next number of eight digits that is not used yet.
    static std::string NextNumber(std::uint64_t& counter, std::set<std::string>& used);

    TableModel& model_;
    const DeskSettings settings_;
    TradingStream stream_;
    std::map<std::string, std::set<std::string>> fields_;  // the model's tables of the service
    struct Instrument {
        std::string mnem;
        std::string valut;
        Amount low = 0, high = 0;  // the price band (min_sum, max_sum); none when high is 0
    };
    std::map<std::pair<std::string, std::string>, Instrument> instruments_;  // empty: any instrument
    // The deal figures of an instrument (tor_tab_share), as the deals leave them.
    struct DealFigures {
        Amount last = 0, low = 0, high = 0, quantity = 0, money = 0;
        std::int64_t deals = 0;
    };

    // Guards what follows: calls are served one at a time, from the server's thread or a test's.
    // Taken before the model's lock.
    mutable std::mutex lock_;
    std::int64_t at_ = 0;                       // the time of the change being made (DateTimeMs; 0: the model's clock)
    std::optional<SignatureCheck> signatures_;  // none without trusted keys: every call is refused
    OrderBook book_;
    std::map<std::tuple<std::string, std::string, char>, Best> best_;  // session, share, side
    std::set<std::string> usedOrders_;
    std::set<std::string> usedDeals_;
    std::uint64_t orderCounter_ = 0;
    std::uint64_t dealCounter_ = 0;
    std::set<std::string> usedVBDeals_;
    std::uint64_t vbDealCounter_ = 0;
    std::map<std::pair<std::string, std::string>, std::int32_t> placedOn_;  // orders placed per instrument
    std::map<std::pair<std::string, std::string>, DealFigures> figures_;    // by session and share
    std::vector<DeskEntry> received_;
};

}  // namespace appserver
