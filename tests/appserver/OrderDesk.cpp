/*
 * Plays the trading system's side of order entry: it verifies a signed call, parses its text,
 * changes the book and writes the outcome into the table model and into the records broadcast to
 * the terminals. The constructor rebuilds the book, the deal figures and the best quotes from the
 * model's tables, so these must be filled first. Traders (Call) and the market (MarketEnter,
 * MarketWithdraw) work on the same book under one lock, and each sets at_ first, the time handed
 * on with the rows and table records. Rows are cut to the fields the day's tables have.
 */
#include "tests/appserver/OrderDesk.h"

#include "platform/TextCodec.h"
#include "tests/appserver/DatasetPacket.h"
#include "tests/appserver/DayClock.h"
#include "tests/appserver/Script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace appserver {

namespace {

constexpr char kCotir[] = "tor_tab_cotir";
constexpr char kBest[] = "tor_tab_cotir_best";
constexpr char kZav[] = "tor_tab_zav";
constexpr char kSdel[] = "tor_tab_sdel";
constexpr char kSdelAll[] = "tor_tab_sdel_all";
constexpr char kVBSdel[] = "tor_tab_vb_sdel";
constexpr char kShare[] = "tor_tab_share";
constexpr char kMpoz[] = "tor_tab_mpoz";
constexpr char kSpoz[] = "tor_tab_spoz";
constexpr char kAccounts[] = "clr_tab_account";
constexpr char kAccountLinks[] = "clr_tab_account_depo";
// The kind of payment of the positions a deal moves: the exchange's first, as the form's orders
// do not name one.
constexpr char kPaymentKind[] = "1";
// The deals the desk makes are of the ordinary type.
constexpr char kDealType[] = "1";
// The order types the exchange takes (tip_dop): standard, with a condition, addressed,
// non-competitive.
constexpr char kOrderTypes[] = "126acdn";

// A field that is missing and a field that is null both read as empty text, since NamedRows leaves
// nulls out.
std::string Get(const TableModel::NamedRow& row, const std::string& field) {
    const auto it = row.find(field);
    return it == row.end() ? std::string() : it->second;
}

// Copies the whole table into maps by field name. A null cell gets no entry, and a row shorter
// than the field list lacks the last fields.
std::vector<TableModel::NamedRow> NamedRows(const Table& table) {
    std::vector<TableModel::NamedRow> rows;
    for (const auto& values : table.rows) {
        TableModel::NamedRow& row = rows.emplace_back();
        for (std::size_t i = 0; i < table.fields.size() && i < values.size(); ++i)
            if (values[i]) row[table.fields[i].name] = *values[i];
    }
    return rows;
}

// Either case is taken, so "B" and "b" are both a buy; an empty text, a longer one or another
// letter is no side, and each caller decides whether that is an error or a row to skip.
std::optional<Side> SideOf(const std::string& tipOp) {
    if (tipOp.size() != 1) return std::nullopt;
    switch (std::tolower(static_cast<unsigned char>(tipOp[0]))) {
        case 'b': return Side::Buy;
        case 's': return Side::Sell;
        default: return std::nullopt;
    }
}

// A deal's money: price times quantity, in 1/10000 units.
Amount Money(Amount price, Amount quantity) {
    // Both factors are scaled by 10000, so one scale is divided out: 12.5000 times 3.0000 is
    // 125000 * 30000 / 10000 = 375000, that is 37.5000. The product is made in long double because
    // it could overflow 64 bits as an integer.
    return static_cast<Amount>(std::llround(static_cast<long double>(price) * quantity / 10000.0L));
}

}  // namespace

DeskSettings LoadDeskSettings(std::string_view file) {
    DeskSettings settings;
    // A line is recognised by its first word and its number of words together; one that fits no
    // form stops the loading with its place named. A repeated participant or refuse line replaces
    // the earlier one with the same key.
    for (const ScenarioLine& line : ScenarioFileLines(file)) {
        const std::vector<ScriptWord>& words = line.words;
        std::int32_t value = 0;
        // The number is the last word of all three forms, so it is read once here. The whole word
        // must be consumed: "12x" and "-3" both leave `numbered` false.
        const std::string& last = words.back().text;
        const bool numbered =
            !last.empty() &&
            std::from_chars(last.data(), last.data() + last.size(), value).ptr == last.data() + last.size() &&
            value >= 0;
        // The upper bound keeps the cast to 16 bits from cutting the code.
        if (words[0].text == "service" && words.size() == 3 && numbered && value <= 65535) {
            settings.wservis = words[1].text;
            settings.serviceCode = static_cast<std::uint16_t>(value);
        } else if (words[0].text == "participant" && words.size() == 4 && numbered) {
            settings.participants[words[1].text] = {words[2].text, value};
        } else if (words[0].text == "refuse" && words.size() == 4 && numbered && value > 0) {
            // Zero is kept out by the condition above, because Place takes a remainder by this
            // value.
            settings.refuseEvery[{words[1].text, words[2].text}] = value;
        } else {
            throw std::runtime_error(line.where +
                                     "нужно service WSERVIS CODE, participant USER BROCER TRADER или refuse SESSION "
                                     "SHARE EVERY");
        }
    }
    // The service name selects the tables in every lookup of the desk, so there is nothing to work
    // on without it.
    if (settings.wservis.empty()) throw std::runtime_error(std::string(file) + ": нет строки service");
    return settings;
}

// The loading has an order. The field sets come first, since Fit cuts rows by them; the own orders
// are read before the quotes, which take their client and executed quantity from them; the best
// quotes are loaded before RestActiveOwnOrders, whose TellBest compares the book with them.
OrderDesk::OrderDesk(TableModel& model, DeskSettings settings)
    : model_(model), settings_(std::move(settings)), stream_(model_, settings_.wservis, settings_.serviceCode) {
    // Without keys signatures_ stays empty and Call refuses every procedure; the market's orders
    // need no signature and still enter.
    if (!settings_.trustedKeys.empty()) signatures_.emplace(settings_.trustedKeys);
    for (const auto& [wservis, name] : model_.Tables()) {
        if (wservis != settings_.wservis) continue;
        // The entry is made even for a table without fields, so fields_.count answers whether the
        // day has the table at all.
        std::set<std::string>& names = fields_[name];
        for (const TableField& f : model_.Rows(wservis, name).fields) names.insert(f.name);
    }
    // The quotes are the one table the desk insists on. Fit returns nothing only for a table the
    // day lacks, so this check is what allows its result for kCotir to be dereferenced without a
    // test.
    if (!fields_.count(kCotir)) throw std::runtime_error("OrderDesk: нет таблицы " + settings_.wservis + "/" + kCotir);

    for (const Row& share : NamedRows(model_.Rows(settings_.wservis, kShare))) {
        Instrument& instrument = instruments_[{Get(share, "session"), Get(share, "share")}];
        instrument.mnem = Get(share, "mnem");
        instrument.valut = Get(share, "valut");
        // Either both bounds are read or both become zero, and a high bound of zero means to Place
        // that the price is not limited.
        if (!ParseAmount(Get(share, "min_sum"), instrument.low) || !ParseAmount(Get(share, "max_sum"), instrument.high))
            instrument.low = instrument.high = 0;
        DealFigures& figures = figures_[{Get(share, "session"), Get(share, "share")}];
        std::int64_t deals = 0;
        ParseAmount(Get(share, "summt"), figures.last);
        ParseAmount(Get(share, "sdel_min"), figures.low);
        ParseAmount(Get(share, "sdel_max"), figures.high);
        ParseAmount(Get(share, "sdel_kol"), figures.quantity);
        ParseAmount(Get(share, "sdel_mon"), figures.money);
        // ParseAmount gives 1/10000 units, so a count of 7 arrives as 70000 and is scaled back.
        if (ParseAmount(Get(share, "kol_sdel"), deals)) figures.deals = deals / 10000;
    }
    const std::vector<Row> ownRows = NamedRows(model_.Rows(settings_.wservis, kZav));
    std::map<std::string, Row> own;
    for (const Row& row : ownRows) {
        // The numbers already in the tables are collected so that NextNumber steps over them and
        // never gives a new order the number of an old one.
        usedOrders_.insert(Get(row, "zav"));
        own[Get(row, "zav")] = row;
    }
    // Both deal tables feed one set, because a deal between others' orders is in the common table
    // only. The vb deals below are numbered apart, from a set of their own.
    for (const char* table : {kSdel, kSdelAll})
        for (const Row& row : NamedRows(model_.Rows(settings_.wservis, table))) usedDeals_.insert(Get(row, "sdel"));
    for (const Row& row : NamedRows(model_.Rows(settings_.wservis, kVBSdel))) usedVBDeals_.insert(Get(row, "sdel"));

    // The day's resting orders, in the order of their entry.
    std::vector<Row> resting = NamedRows(model_.Rows(settings_.wservis, kCotir));
    // The tables' date-times are written with every part zero-padded, so their texts sort as they do.
    std::stable_sort(resting.begin(), resting.end(),
                     [](const Row& a, const Row& b) { return Get(a, "vdat") < Get(b, "vdat"); });
    // Rest stamps each order later than the one before, so the order of this loop decides who is
    // filled first at equal prices. Rows with the same vdat keep their order in the table, as the
    // sort is stable.
    for (const Row& row : resting) {
        BookOrder order;
        order.zav = Get(row, "zav");
        order.session = Get(row, "session");
        order.share = Get(row, "share");
        const std::optional<Side> side = SideOf(Get(row, "tip_op"));
        // A quote that cannot be read stops the construction rather than being skipped, as the
        // book would otherwise differ from the table the terminals are given.
        if (order.zav.empty() || !side || !ParseAmount(Get(row, "summ"), order.price) ||
            !ParseAmount(Get(row, "kolich"), order.quantity))
            throw std::runtime_error("OrderDesk: заявка " + order.zav + " в " + kCotir + " не читается");
        order.side = *side;
        // A quote of the market has an empty brocer and names its trader in br_cot (see
        // MarketEnter). The owner found here decides later whether a deal counts as a
        // participant's own.
        order.owner = Get(row, "brocer").empty() ? Get(row, "br_cot") : Get(row, "brocer");
        // A quote's row is not asked for the client or the executed quantity; they come from the
        // own order of the same number, and a quote without one keeps an empty client and zero.
        if (const auto it = own.find(order.zav); it != own.end()) {
            ParseAmount(Get(it->second, "kolich_ob"), order.executed);
            order.client = Get(it->second, "subclient");
        }
        usedOrders_.insert(order.zav);
        book_.Rest(std::move(order));
    }
    for (const Row& row : NamedRows(model_.Rows(settings_.wservis, kBest))) {
        const std::optional<Side> side = SideOf(Get(row, "tip_op"));
        Best best;
        // The side and the price are kept as the table spells them, because TellBest later names
        // the row to remove by these very texts.
        best.tipOp = Get(row, "tip_op");
        best.priceText = Get(row, "summ");
        if (!side || !ParseAmount(best.priceText, best.price) || !ParseAmount(Get(row, "kolich"), best.quantity))
            throw std::runtime_error(std::string("OrderDesk: строка ") + kBest + " не читается");
        best_[{Get(row, "session"), Get(row, "share"), static_cast<char>(*side)}] = best;
    }
    RestActiveOwnOrders(ownRows);
}

// Puts into the book the orders that tor_tab_zav holds in state 1 or c and the quotes table does
// not. They rest after all the loaded quotes, so at an equal price they are filled later, in the
// order of their rows and whatever their vdat. Nothing is matched here: Rest leaves the other side
// alone.
void OrderDesk::RestActiveOwnOrders(const std::vector<Row>& own) {
    for (const Row& row : own) {
        const std::string state = Get(row, "state");
        const std::optional<Side> side = SideOf(Get(row, "tip_op"));
        BookOrder order;
        order.zav = Get(row, "zav");
        // The Find keeps an order that came in through the quotes from resting twice. A row that
        // cannot be read is passed over here, whereas a quote of that kind raises.
        if ((state != "1" && state != "c") || order.zav.empty() || book_.Find(order.zav) || !side ||
            !ParseAmount(Get(row, "summ"), order.price) || !ParseAmount(Get(row, "kolich"), order.quantity) ||
            order.quantity <= 0)
            continue;
        order.session = Get(row, "session");
        order.share = Get(row, "share");
        order.side = *side;
        order.owner = Get(row, "brocer");
        order.client = Get(row, "subclient");
        ParseAmount(Get(row, "kolich_ob"), order.executed);
        book_.Rest(order);
        Row quote = row;
        quote["br_cot"] = order.owner;
        // It entered the book when it was placed, before the day began.
        at_ = 0;
        // A quote's time is handed over as dat, the name Enter and Deal use too, so vdat is
        // renamed; a row without one is stored with at_ at zero.
        if (!Get(row, "vdat").empty()) {
            quote["dat"] = Get(row, "vdat");
            at_ = DateTimeMs(Get(row, "vdat"));
        }
        quote.erase("vdat");
        Store(kCotir, {"zav"}, *Fit(kCotir, quote));
        DeskAnswer untold;  // before any terminal is there to be told
        // Brings the best quotes and the instrument's totals in the model up to the order just
        // added, while the answer with its records is dropped.
        TellBest(order.session, order.share, untold);
    }
    at_ = 0;
}

bool OrderDesk::Serves(const std::string& procedure, const std::string& wservis) const {
    return wservis == settings_.wservis &&
           (procedure == kPlaceOrderProcedure || procedure == kDeleteOrderProcedure || procedure == kVBDealProcedure ||
            procedure == kVBCancelProcedure || procedure == kVBDeleteProcedure);
}

// The lock is held for the whole call, so the entries of received_ stand in the order the calls
// took effect. Refused calls are entered as well, with their error; their text stays empty when
// the refusal came before the signature was verified. Checks go from login to participant, keys
// and signature, and no text is parsed until all four have passed.
DeskAnswer OrderDesk::Call(const std::string& procedure, const std::string& param, const std::string& user) {
    std::lock_guard<std::mutex> hold(lock_);
    DeskEntry entry;
    entry.user = user;
    entry.procedure = procedure;
    entry.param = param;
    const bool placing = procedure == kPlaceOrderProcedure;
    // Whatever is not one of the two order procedures goes to VBDeal, which treats a name it does
    // not know as a deletion. The name must therefore be one that Serves accepts.
    const bool vb = procedure != kPlaceOrderProcedure && procedure != kDeleteOrderProcedure;
    const std::string refused = placing                           ? "Заявка не принята: "
                                : !vb                             ? "Заявка не удалена: "
                                : procedure == kVBDealProcedure   ? "Сделка не принята: "
                                : procedure == kVBCancelProcedure ? "Сделка не расторгнута: "
                                                                  : "Сделка не удалена: ";
    DeskAnswer answer;
    // The clock is read once per call, so all the rows and records that come of it bear the same
    // time.
    at_ = settings_.calendar.Now();
    const auto participant = settings_.participants.find(user);
    std::string signedText;
    std::string fault;
    if (user.empty()) {
        answer.error = refused + "вызов без входа в систему";
    } else if (participant == settings_.participants.end()) {
        answer.error = refused + "пользователь " + user + " не допущен к торгам";
    } else if (!signatures_) {
        answer.error = refused + "нет доверенных ключей подписи";
    } else if (!signatures_->Verify(Utf8ToCp1251(param), signedText, fault)) {
        answer.error = refused + fault;
    } else {
        // The terminal signs the text's code-page-1251 bytes.
        entry.text = Cp1251ToUtf8(signedText);
        answer = vb        ? VBDeal(procedure, entry.text, participant->second)
                 : placing ? Place(entry.text, participant->second)
                           : Delete(entry.text, participant->second);
        // The handlers word only the reason; the start of the sentence, which names the refused
        // action, is added here once for all of them.
        if (!answer.error.empty()) answer.error = refused + answer.error;
    }
    entry.zav = answer.zav;
    entry.state = answer.state;
    entry.error = answer.error;
    received_.push_back(std::move(entry));
    return answer;
}

// Checks the order's text, then builds the book's order and the tables' row from it and passes
// both to Enter. All refusals come before the book is touched, so a change that is refused leaves
// the old order resting where it was.
DeskAnswer OrderDesk::Place(const std::string& text, const DeskParticipant& participant) {
    DeskAnswer refusal;
    OrderText order;
    if (!ParseOrderText(text, order, refusal.error)) return refusal;
    const std::optional<Side> side = SideOf(order.tip_op);
    const auto instrument = instruments_.find({order.session, order.share});
    // The first check that fails gives the error. With no instruments loaded, any session and
    // share that are not empty are accepted. The bounds themselves are allowed prices: with
    // 95.0000 to 105.0000, 105.0000 passes and 105.0001 is refused.
    if (!side)
        refusal.error = "неизвестный тип операции (продажа/покупка) (" + order.tip_op + ")";
    else if (order.tip_dop.size() != 1 ||
             std::string_view(kOrderTypes).find(order.tip_dop[0]) == std::string_view::npos)
        refusal.error = "неизвестный тип заявки (" + order.tip_dop + ")";
    else if (order.subclient.empty())
        refusal.error = "не задан клиент";
    else if (order.kolich <= 0)
        refusal.error = "количество должно быть больше нуля";
    else if (order.rsumm <= 0)
        refusal.error = "цена должна быть больше нуля";
    else if (order.session.empty() || order.share.empty() ||
             (!instruments_.empty() && instrument == instruments_.end()))
        refusal.error = "неизвестный торговый инструмент " + order.session + "/" + order.share;
    else if (instrument != instruments_.end() && instrument->second.high > 0 &&
             (order.rsumm < instrument->second.low || order.rsumm > instrument->second.high))
        refusal.error = "цена " + AmountText(order.rsumm) + " вне ценовых границ инструмента (от " +
                        AmountText(instrument->second.low) + " до " + AmountText(instrument->second.high) + ")";
    if (!refusal.error.empty()) return refusal;
    // The counter is raised before the test, so with a value of 3 the third, sixth and ninth
    // orders on the instrument are refused. Only orders that passed the checks above count,
    // changes of resting orders among them.
    if (const auto every = settings_.refuseEvery.find({order.session, order.share});
        every != settings_.refuseEvery.end() && ++placedOn_[every->first] % every->second == 0) {
        refusal.error = "торговая система не приняла заявку по " + order.session + "/" + order.share;
        return refusal;
    }

    BookOrder entered;
    if (order.zav == kNewOrderNumber) {
        entered.zav = NextNumber(orderCounter_, usedOrders_);
    } else {
        // A change enters the order again under its number, after the orders resting at its price.
        const BookOrder* resting = book_.Find(order.zav);
        // A change may come from any user of the same participant, since the owner compared is the
        // participant's code and not the user.
        if (!resting)
            refusal.error = "заявка " + order.zav + " не найдена среди активных";
        else if (resting->owner != participant.brocer)
            refusal.error = "заявка " + order.zav + " другого участника";
        else if (resting->session != order.session || resting->share != order.share || resting->side != *side)
            refusal.error = "изменение не может менять инструмент или операцию заявки " + order.zav;
        if (!refusal.error.empty()) return refusal;
        // The taken order brings its executed quantity along, so kolich_ob goes on counting across
        // the change; the other fields are overwritten below. `resting` points at the entry that
        // Take erases and must not be used after this.
        entered = *book_.Take(order.zav);
    }
    entered.session = order.session;
    entered.share = order.share;
    entered.side = *side;
    entered.price = order.rsumm;
    entered.quantity = order.kolich;
    entered.owner = participant.brocer;
    entered.client = order.subclient;
    entered.account = order.account;
    // One row serves several tables: it has the fields of the quotes and of the own orders
    // together, and Fit later leaves each table those it knows. That is why the participant stands
    // in both brocer and br_cot.
    const Row row{{"zav", entered.zav},
                  {"session", order.session},
                  {"share", order.share},
                  {"tip_op", order.tip_op},
                  {"summ", AmountText(order.rsumm)},
                  {"tip_dop", order.tip_dop},
                  {"prim", order.prim},
                  {"summ_obr", AmountText(order.summ_obr)},
                  {"brocer2", order.brocer2},
                  {"account", std::to_string(order.account)},
                  {"brocer_client", std::to_string(order.brocer_client)},
                  {"summ_cup", AmountText(order.summ_cup)},
                  {"c_reg", order.c_reg},
                  {"c_st_pos", order.c_st_pos},
                  {"c_st_opl", order.c_st_opl},
                  {"c_dop", order.c_dop},
                  {"c_sr_pos", std::to_string(order.c_sr_pos)},
                  {"c_sr_opl", std::to_string(order.c_sr_opl)},
                  {"lots", order.lots},
                  {"nodrob_zav", order.nodrob_zav ? "1" : "0"},
                  {"shlot_num", "0"},
                  {"subclient", order.subclient},
                  {"brocer", participant.brocer},
                  {"br_cot", participant.brocer},
                  {"trader", std::to_string(participant.trader)}};
    return Enter(std::move(entered), row, DateTimeText(at_), true);
}

// The common path of the traders' and the market's orders. The book is matched at once and the
// records follow in a fixed order: each deal with its resting side, then this order's quote, then
// the best quotes. With `own` the order is also kept in tor_tab_zav. Without `rest` the unfilled
// part is dropped, and the state is "y" however much was filled.
DeskAnswer OrderDesk::Enter(BookOrder order, const Row& row, const std::string& now, bool own, bool rest) {
    DeskAnswer answer;
    // Remembered before matching, which lowers order.quantity to what is left.
    const Amount entered = order.quantity;
    for (const Fill& fill : book_.Enter(order, rest)) Deal(fill, order, now, answer);

    const bool rests = rest && order.quantity > 0;
    Row mine = row;
    // An order of 10.0000 with 4.0000 filled is told with the 6.0000 that rest; one filled whole
    // is told with the 10.0000 it came with, its remainder being zero.
    mine["kolich"] = AmountText(rests ? order.quantity : entered);
    mine["dat"] = now;
    // An order that may not rest is never in the book: its deals tell of it.
    if (rest) answer.broadcast.push_back(Tell(kCotir, *Fit(kCotir, mine)));
    // An order filled whole is told as a quote and removed straight after. For a change this also
    // clears the row that the order had in the quotes table under the same number.
    if (rest && !rests)
        for (RecordSpec& record : stream_.Remove(kCotir, {{"zav", order.zav}}, at_))
            answer.broadcast.push_back(std::move(record));
    answer.zav = order.zav;
    answer.state = rests ? "1" : "y";
    if (own) {
        mine["state"] = answer.state;
        mine["kolich_ob"] = AmountText(order.executed);
        mine["updated"] = "0";
        OwnOrder(mine);
    }
    // Called once, after all the fills, so the terminals are told the final best price and not
    // each level the order went through.
    TellBest(order.session, order.share, answer);
    return answer;
}

// Enters an order of the market at the time the caller gives, not at the desk's own clock. A
// number that already rests is a move: the old order is taken out and entered anew with its
// executed quantity, behind the orders at its new price. A fillOnly order takes what it can and
// leaves no remainder in the book.
DeskAnswer OrderDesk::MarketEnter(const MarketOrder& market, std::int64_t when) {
    std::lock_guard<std::mutex> hold(lock_);
    at_ = when;
    BookOrder order;
    if (book_.Find(market.zav)) order = *book_.Take(market.zav);
    order.zav = market.zav;
    order.session = market.session;
    order.share = market.share;
    order.side = market.side;
    order.price = market.price;
    order.quantity = market.quantity;
    order.owner = market.trader;
    // The market chooses its numbers itself; noting them here keeps NextNumber from giving the
    // same one to a trader.
    usedOrders_.insert(order.zav);
    const Row row{{"zav", order.zav},
                  {"session", order.session},
                  {"share", order.share},
                  {"tip_op", std::string(1, static_cast<char>(order.side))},
                  {"summ", AmountText(order.price)},
                  {"tip_dop", "1"},
                  {"br_cot", market.trader},
                  {"brocer", ""},
                  {"summ_obr", "0"},
                  {"summ_cup", "0"},
                  {"c_sr_pos", "0"},
                  {"c_sr_opl", "0"},
                  {"nodrob_zav", "false"},
                  {"shlot_num", "0"}};
    return Enter(std::move(order), row, DateTimeText(when), false, !market.fillOnly);
}

// A number that no longer rests, for instance because a trader's order has filled it, is no error:
// the answer comes back empty, without a state or records.
DeskAnswer OrderDesk::MarketWithdraw(const std::string& zav, std::int64_t when) {
    std::lock_guard<std::mutex> hold(lock_);
    at_ = when;
    DeskAnswer answer;
    const std::optional<BookOrder> taken = book_.Take(zav);
    if (!taken) return answer;
    for (RecordSpec& record : stream_.Remove(kCotir, {{"zav", zav}}, at_))
        answer.broadcast.push_back(std::move(record));
    TellBest(taken->session, taken->share, answer);
    answer.zav = zav;
    answer.state = "n";
    return answer;
}

std::vector<BookOrder> OrderDesk::Resting(const std::string& session, const std::string& share, Side side) const {
    std::lock_guard<std::mutex> hold(lock_);
    return book_.Resting(session, share, side);
}

// Zero stands for an instrument without figures or without a deal so far.
Amount OrderDesk::LastPrice(const std::string& session, const std::string& share) const {
    std::lock_guard<std::mutex> hold(lock_);
    const auto figures = figures_.find({session, share});
    return figures == figures_.end() ? 0 : figures->second.last;
}

bool OrderDesk::Crossed(const std::string& session, const std::string& share) const {
    std::lock_guard<std::mutex> hold(lock_);
    return book_.Crossed(session, share);
}

// Carries one fill into everything that depends on it: the common deals, the participants' own
// deals, the resting order's quote and own row, the instrument's figures and the positions. The
// incoming order's quote and own row are left to Enter, which writes them once after the last
// fill.
void OrderDesk::Deal(const Fill& fill, const BookOrder& order, const std::string& now, DeskAnswer& answer) {
    const bool buys = order.side == Side::Buy;
    const BookOrder& seller = buys ? fill.resting : order;
    const BookOrder& buyer = buys ? order : fill.resting;
    // Each fill is a deal of its own, so an order that meets three resting ones takes three
    // numbers.
    const std::string sdel = NextNumber(dealCounter_, usedDeals_);
    const auto instrument = instruments_.find({order.session, order.share});
    const std::string mnem =
        instrument == instruments_.end() || instrument->second.mnem.empty() ? order.share : instrument->second.mnem;
    Row deal{{"sdel", sdel},
             {"dat", now},
             {"share", order.share},
             {"session", order.session},
             {"tip", kDealType},
             {"mnem", mnem},
             {"summ", AmountText(fill.price)},
             {"kolich", AmountText(fill.quantity)},
             {"summ_cup", "0"},
             {"zsale", seller.zav},
             {"bsale", seller.owner},
             {"zbuy", buyer.zav},
             {"bbuy", buyer.owner}};
    if (instrument != instruments_.end() && !instrument->second.valut.empty()) deal["valut"] = instrument->second.valut;
    // A client is named only on a side that belongs to one of the desk's participants; the other
    // side's stays blank.
    const std::string csale = Own(seller.owner) ? seller.client : "";
    const std::string cbuy = Own(buyer.owner) ? buyer.client : "";
    if (const std::optional<Row> all = Fit(kSdelAll, deal)) {
        // The price's move since the instrument's last deal leads the deal's line in the messages.
        const Amount last = figures_[{order.session, order.share}].last;
        const char* sign = last <= 0 || fill.price == last ? " " : fill.price > last ? "+" : "-";
        RecordSpec told = Tell(kSdelAll, *all, {{"sign", sign}});
        // The clients of the desk's participants follow the participants in the message, so that
        // an own deal's row is whole when it arrives.
        if (all->count("bsale") && (!csale.empty() || !cbuy.empty()))
            told.data += Utf8ToCp1251(csale + "~" + cbuy + "~");
        answer.broadcast.push_back(std::move(told));
    }
    // The own deals keep the participant and the client of an own side only, as the terminal
    // mirrors them.
    if (Own(seller.owner) || Own(buyer.owner)) {
        Row mirror = deal;
        if (!Own(seller.owner)) mirror["bsale"] = "";
        if (!Own(buyer.owner)) mirror["bbuy"] = "";
        // The own side's client, whom the deals list names as the seller or the buyer.
        mirror["csale"] = csale;
        mirror["cbuy"] = cbuy;
        mirror["summp"] = AmountText(Money(fill.price, fill.quantity));
        // Goes into the model without a record of its own; the common deal's record above is the
        // one that is broadcast.
        if (const std::optional<Row> fitted = Fit(kSdel, mirror)) Store(kSdel, {"sdel"}, *fitted);
    }

    // The fill's copy is read, as the book has already erased an order that was filled whole.
    const BookOrder& resting = fill.resting;
    if (resting.quantity > 0) {
        const Row left{{"zav", resting.zav}, {"kolich", AmountText(resting.quantity)}, {"dat", now}};
        answer.broadcast.push_back(Tell(kCotir, *Fit(kCotir, left)));
    } else {
        for (RecordSpec& record : stream_.Remove(kCotir, {{"zav", resting.zav}}, at_))
            answer.broadcast.push_back(std::move(record));
    }
    if (Own(resting.owner)) {
        Row changed{{"zav", resting.zav},
                    {"state", resting.quantity > 0 ? "1" : "y"},
                    {"kolich_ob", AmountText(resting.executed)}};
        // When nothing is left, kolich is not handed over, so no zero quantity is written for a
        // filled order.
        if (resting.quantity > 0) changed["kolich"] = AmountText(resting.quantity);
        OwnOrder(changed);
    }
    Figures(order.session, order.share, fill.price, fill.quantity, now);
    // Both sides are passed without a test, because Positions returns at once for an owner who is
    // not a participant.
    Positions(seller, false, fill.price, fill.quantity);
    Positions(buyer, true, fill.price, fill.quantity);
}

// Moves the instrument's last price, range and turnover by one deal. A low or high of zero means
// none yet, so the first deal sets both. With a last price of 100.0000 and a range of 99.0000 to
// 101.0000, a deal at 102.0000 makes summt1 100.0000, summt and sdel_max 102.0000, and leaves
// sdel_min alone.
void OrderDesk::Figures(const std::string& session, const std::string& share, Amount price, Amount quantity,
                        const std::string& now) {
    DealFigures& f = figures_[{session, share}];
    const Amount previous = f.last;
    f.last = price;
    if (f.low <= 0 || f.low > price) f.low = price;
    if (f.high <= 0 || f.high < price) f.high = price;
    ++f.deals;
    f.quantity += quantity;
    f.money += Money(price, quantity);
    const std::optional<Row> row = Fit(kShare, {{"session", session},
                                                {"share", share},
                                                {"summt1", AmountText(previous)},
                                                {"summt", AmountText(price)},
                                                {"datt", now},
                                                {"sdel_min", AmountText(f.low)},
                                                {"sdel_max", AmountText(f.high)},
                                                {"kol_sdel", std::to_string(f.deals)},
                                                {"sdel_kol", AmountText(f.quantity)},
                                                {"sdel_mon", AmountText(f.money)}});
    // Two fields are the key alone: the day's instrument table then has none of the figures, and
    // there is nothing to store.
    if (row && row->size() > 2) Store(kShare, {"session", "share"}, *row);
}

void OrderDesk::Positions(const BookOrder& side, bool buys, Amount price, Amount quantity) {
    if (!Own(side.owner)) return;
    // An order without a client is booked on the participant itself, which ClearingAccount then
    // treats as an own trade.
    const std::string client = side.client.empty() ? side.owner : side.client;
    const Amount money = Money(price, quantity);
    // Amounts of a row moved by a change; a row the table lacks starts from nothing.
    const auto moved = [](const std::vector<Row>& rows, const Row& key, const char* field, Amount by) {
        Amount was = 0;
        for (const Row& r : rows)
            if (std::all_of(key.begin(), key.end(), [&](const auto& k) { return Get(r, k.first) == k.second; }))
                ParseAmount(Get(r, field), was);
        return AmountText(was + by);
    };
    if (fields_.count(kMpoz)) {
        const std::vector<Row> rows = NamedRows(model_.Rows(settings_.wservis, kMpoz));
        Row row{{"client", client}, {"vidopl", kPaymentKind}};
        // Copied before the amounts are added, so that `moved` looks for the row by its key fields
        // only.
        const Row key = row;
        row["summ"] = moved(rows, key, "summ", buys ? -money : money);
        row[buys ? "ob_ras" : "ob_prix"] = moved(rows, key, buys ? "ob_ras" : "ob_prix", money);
        const auto held = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
            return Get(r, "client") == client && Get(r, "vidopl") == kPaymentKind;
        });
        std::int64_t account = 0;
        // ParseAmount's scale does no harm here, as the only question is whether the account is
        // above zero. A row not yet in the table leaves the zero and is given an account as well.
        if (held != rows.end()) ParseAmount(Get(*held, "account"), account);
        // A row on no account yet is put on the one the client's trades are booked on.
        if (account <= 0)
            if (const std::int64_t booked = ClearingAccount(side.owner, client, side.session, side.account); booked > 0)
                row["account"] = std::to_string(booked);
        // The currency is set on a new row only; an existing one is not given the instrument's.
        if (const auto instrument = instruments_.find({side.session, side.share});
            held == rows.end() && instrument != instruments_.end() && !instrument->second.valut.empty())
            row["valut"] = instrument->second.valut;
        if (const std::optional<Row> fitted = Fit(kMpoz, row)) Store(kMpoz, {"client", "vidopl"}, *fitted);
    }
    if (fields_.count(kSpoz)) {
        const std::vector<Row> rows = NamedRows(model_.Rows(settings_.wservis, kSpoz));
        Row row{{"client", client}, {"session", side.session}, {"share", side.share}, {"vidopl", kPaymentKind}};
        const Row key = row;
        row["kol"] = moved(rows, key, "kol", buys ? quantity : -quantity);
        row[buys ? "ob_prix" : "ob_ras"] = moved(rows, key, buys ? "ob_prix" : "ob_ras", quantity);
        if (const std::optional<Row> fitted = Fit(kSpoz, row))
            Store(kSpoz, {"client", "session", "share", "vidopl"}, *fitted);
    }
}

// Withdraws what still rests of a participant's order. Ownership is checked before the book is
// changed, and a filled order is reported as not found, since it has left the book.
DeskAnswer OrderDesk::Delete(const std::string& text, const DeskParticipant& participant) {
    DeskAnswer answer;
    std::string zav;
    if (!ParseDeleteText(text, zav, answer.error)) return answer;
    const BookOrder* resting = book_.Find(zav);
    if (!resting)
        answer.error = "заявка " + zav + " не найдена среди активных";
    else if (resting->owner != participant.brocer)
        answer.error = "заявка " + zav + " другого участника";
    if (!answer.error.empty()) return answer;
    // A copy is needed: `resting` points at the entry that Take erases, and TellBest asks for the
    // instrument afterwards.
    const BookOrder taken = *book_.Take(zav);
    for (RecordSpec& record : stream_.Remove(kCotir, {{"zav", zav}}, at_))
        answer.broadcast.push_back(std::move(record));
    // Only the state is handed over; the executed quantity is not part of this write.
    OwnOrder({{"zav", zav}, {"state", "n"}});
    TellBest(taken.session, taken.share, answer);
    answer.zav = zav;
    answer.state = "n";
    return answer;
}

// Registers, cancels or deletes a deal in tor_tab_vb_sdel. The order book has no part in it, and
// no record is broadcast: the outcome is the stored row and the answer's result. Deleting marks
// the row with status "d" instead of taking it out, so its number can still be found.
DeskAnswer OrderDesk::VBDeal(const std::string& procedure, const std::string& text,
                             const DeskParticipant& participant) {
    DeskAnswer answer;
    const bool registering = procedure == kVBDealProcedure;
    const bool cancelling = procedure == kVBCancelProcedure;
    std::vector<std::string> v;
    // One letter for each value the text must give. The indexes into `v` below follow these
    // layouts, so the two have to change together.
    if (!ParseValues(text, registering ? "tttttttttttttccccittttt" : cancelling ? "ttt" : "t", v, answer.error))
        return answer;
    if (!fields_.count(kVBSdel)) {
        answer.error = std::string("нет таблицы ") + kVBSdel;
        return answer;
    }
    // The tables' date-times: the day of an ISO text, as the terminal sends its dates.
    auto day = [](const std::string& iso) {
        // Keeps the day and sets the time to midnight. A text too short for a day, or the zero day
        // of OLE dates, counts as no date and gives an empty text.
        return iso.size() >= 10 && iso.compare(0, 10, "1899-12-30") != 0 ? iso.substr(0, 10) + " 00:00:00" : "";
    };
    std::string sdel = v[0];
    const Table deals = model_.Rows(settings_.wservis, kVBSdel);
    const std::vector<Row> rows = NamedRows(deals);
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return Get(r, "sdel") == sdel; });
    // Registering under an existing number rewrites that deal, provided it is the participant's
    // own. `found` may be dereferenced only when `fresh` is false, which the next two checks rely
    // on.
    const bool fresh = registering && sdel == kNewOrderNumber;
    if (!fresh && found == rows.end()) {
        answer.error = "сделка " + sdel + " не найдена";
        return answer;
    }
    if (!fresh && Get(*found, "brocer") != participant.brocer) {
        answer.error = "сделка " + sdel + " другого участника";
        return answer;
    }
    Row row;
    if (registering) {
        if (v[1].empty() || v[2].empty() || v[3].empty() || v[7].empty()) {
            answer.error = "не заданы вид документа, стороны или товар";
            return answer;
        }
        // The number is drawn after the required values were checked, so a refused registration
        // uses none up.
        if (fresh) sdel = NextNumber(vbDealCounter_, usedVBDeals_);
        Amount kolich = 0, summ = 0;
        ParseAmount(v[13], kolich);
        ParseAmount(v[14], summ);
        // A rewritten deal gets status "o" and a new sdat, the same as a fresh one. The cut to 19
        // characters keeps the date and the time to the second.
        row = {{"sdat", DateTimeText(at_).substr(0, 19)},
               {"status", "o"},
               {"vdoc", v[1]},
               {"sale_name", v[2]},
               {"csale_name", v[3]},
               {"csale_inn", v[4]},
               {"bsale_name", v[5]},
               {"bsale_inn", v[6]},
               {"share", v[7]},
               {"c_bazz", v[8]},
               {"c_zavz", v[9]},
               {"c_gruz", v[10]},
               {"valut", v[11]},
               {"c_unit", v[12]},
               {"kolich", v[13]},
               {"summ", v[14]},
               {"summp", AmountText(Money(summ, kolich))},
               {"summ_zg", v[15]},
               {"summ_gb", v[16]},
               {"c_sr_pos", v[17]},
               {"num_dog", v[18]},
               {"dat_dog", day(v[19])},
               {"num_dop", v[20]},
               {"dat_dop", day(v[21])},
               {"c_dt_pos", day(v[22])},
               {"brocer", participant.brocer},
               {"trader", std::to_string(participant.trader)}};
    } else if (cancelling) {
        row = {{"status", "p"}, {"num_can", v[1]}, {"dat_can", day(v[2])}};
    } else {
        row = {{"status", "d"}};
    }
    // Set after the branches, since each of them assigns the row as a whole.
    row["sdel"] = sdel;
    // A date left out is null in the table.
    std::erase_if(row, [](const auto& f) { return f.second.empty() && f.first.find("dat") != std::string::npos; });
    Store(kVBSdel, {"sdel"}, *Fit(kVBSdel, row));
    answer.zav = sdel;
    answer.state = row["status"];
    // A result that is not empty makes AnswerRecord send this one text in place of the separate
    // number and state.
    answer.result = sdel + "\r\n" + answer.state;
    return answer;
}

// A day without tor_tab_zav simply keeps no own orders. Callers may pass a few fields only, as
// long as zav, the key, is among them.
void OrderDesk::OwnOrder(const Row& row) {
    if (const std::optional<Row> fitted = Fit(kZav, row)) Store(kZav, {"zav"}, *fitted);
}

void OrderDesk::TellBest(const std::string& session, const std::string& share, DeskAnswer& answer) {
    if (!fields_.count(kBest)) return;
    for (const Side side : {Side::Buy, Side::Sell}) {
        const auto key = std::make_tuple(session, share, static_cast<char>(side));
        const std::optional<std::pair<Amount, Amount>> now = book_.Best(session, share, side);
        auto held = best_.find(key);
        bool changed = false;
        if (held != best_.end() && (!now || now->first != held->second.price)) {
            const Row gone{{"session", session},
                           {"share", share},
                           {"tip_op", held->second.tipOp},
                           {"summ", held->second.priceText}};
            for (RecordSpec& record : stream_.Remove(kBest, gone, at_)) answer.broadcast.push_back(std::move(record));
            best_.erase(held);
            held = best_.end();
            changed = true;
        }
        if (!now || (held != best_.end() && held->second.quantity == now->second)) {
            // Reached with `changed` set only when the side has emptied: no new quote follows, yet
            // the totals must still drop to zero.
            if (changed) TellTotals(session, share, side, now, answer);
            continue;
        }
        Best best;
        // The side and price texts already told are kept, so that the changed quantity goes to the
        // same row.
        if (held != best_.end()) {
            best = held->second;
        } else {
            best.tipOp = std::string(1, static_cast<char>(side));
            best.priceText = AmountText(now->first);
            best.price = now->first;
        }
        best.quantity = now->second;
        const Row quote{{"session", session},
                        {"share", share},
                        {"tip_op", best.tipOp},
                        {"summ", best.priceText},
                        {"kolich", AmountText(best.quantity)}};
        answer.broadcast.push_back(Tell(kBest, *Fit(kBest, quote)));
        best_[key] = best;
        TellTotals(session, share, side, now, answer);
    }
}

// Writes one side's best price and quantity into the instrument's row and tells them, with zeros
// for an empty side. The side's letter is part of the field names, cot_b_kol for buys and
// cot_s_kol for sells, and the mcot_ fields get the same figures. Six fields are the two keys and
// the four totals.
void OrderDesk::TellTotals(const std::string& session, const std::string& share, Side side,
                           const std::optional<std::pair<Amount, Amount>>& best, DeskAnswer& answer) {
    const std::string s(1, static_cast<char>(side));
    const std::string kol = AmountText(best ? best->second : 0);
    const std::string sum = AmountText(best ? best->first : 0);
    const std::optional<Row> row = Fit(kShare, {{"session", session},
                                                {"share", share},
                                                {"cot_" + s + "_kol", kol},
                                                {"cot_" + s + "_sum", sum},
                                                {"mcot_" + s + "_kol", kol},
                                                {"mcot_" + s + "_sum", sum}});
    // Only a day whose instruments keep the totals is told them.
    if (!row || row->size() != 6) return;
    Store(kShare, {"session", "share"}, *row);
    // The values are told by their place, so the empty ones between the tildes must stay.
    answer.broadcast.push_back(
        stream_.Message('3', session + "~" + share + "~" + s + "~~" + kol + "~" + sum + "~~" + kol + "~" + sum + "~"));
}

// Changes the model and makes no record; a change that terminals are to hear of goes through Tell.
TableModel::NamedRow OrderDesk::Store(const std::string& table, const std::vector<std::string>& keys, const Row& row) {
    return model_.Put(settings_.wservis, table, keys, row, at_);
}

// `told` passes values beside the row's own, such as the sign of a deal's price move.
RecordSpec OrderDesk::Tell(const std::string& table, const Row& row, const Row& told) {
    return stream_.Put(table, row, at_, told);
}

// Finds the account a trade is booked on: the one the order named, else the one linked to the
// client, else the participant's default; 0 when there is none. A step must match exactly one row.
// Two matches count as none, so an ambiguous default is passed over for a wider one.
std::int64_t OrderDesk::ClearingAccount(const std::string& brocer, const std::string& client,
                                        const std::string& session, std::int64_t named) const {
    if (named > 0) return named;
    if (brocer.empty() || client.empty() || session.empty()) return 0;
    const std::vector<Row> accounts = NamedRows(model_.Rows(settings_.wservis, kAccounts));
    const std::vector<Row> links = NamedRows(model_.Rows(settings_.wservis, kAccountLinks));
    // The account of the one row that passes; 0 when none or several do.
    const auto only = [](const std::vector<Row>& rows, const auto& passes) -> std::int64_t {
        std::int64_t account = 0;
        int count = 0;
        for (const Row& r : rows)
            if (passes(r)) {
                ++count;
                std::from_chars(Get(r, "account").data(), Get(r, "account").data() + Get(r, "account").size(), account);
            }
        return count == 1 ? account : 0;
    };
    const bool ownTrade = brocer == client;
    const std::string kind = ownTrade ? "1" : "2";
    // The client's link of the session, then of every session: the account it names, when it is
    // active (and the participant's own, for an own trade), or none at all.
    for (const std::string& linked : {session, std::string("*")}) {
        const std::int64_t account = only(links, [&](const Row& r) {
            return Get(r, "status") == "1" && Get(r, "client") == client && Get(r, "session") == linked &&
                   (!ownTrade || Get(r, "brocer") == brocer);
        });
        if (account > 0)
            return only(accounts, [&](const Row& r) {
                return Get(r, "account") == std::to_string(account) && Get(r, "status") == "1" &&
                       (!ownTrade || Get(r, "tip") == "1");
            });
    }
    // The participant's default account of the kind for the session, of sessions naming it, of
    // every session; a client's trade falls back on the participant's own ones.
    for (const std::string& tip : ownTrade ? std::vector<std::string>{"1"} : std::vector<std::string>{kind, "1"}) {
        const auto defaults = [&](const auto& sessionPasses) {
            return only(accounts, [&](const Row& r) {
                return Get(r, "status") == "1" && Get(r, "brocer") == brocer && Get(r, "tip") == tip &&
                       Get(r, "tip_def") == "1" && sessionPasses(Get(r, "session"));
            });
        };
        // All three are worked out before the loop starts, and the narrowest that found an account
        // wins. The second is a plain substring search, so session "A" is found in "A,B".
        for (const std::int64_t account :
             {defaults([&](const std::string& s) { return s == session; }),
              defaults([&](const std::string& s) { return s.find(session) != std::string::npos; }),
              defaults([&](const std::string& s) { return s == "*"; })})
            if (account > 0) return account;
    }
    return 0;
}

// Goes by the participant's code and not by the user, so several users with one code are one
// owner.
bool OrderDesk::Own(const std::string& brocer) const {
    return std::any_of(settings_.participants.begin(), settings_.participants.end(),
                       [&](const auto& p) { return p.second.brocer == brocer; });
}

// No value means that the day lacks the table; an empty row means that the table has none of the
// given fields. Callers that may meet a missing table test for the first before they dereference.
std::optional<OrderDesk::Row> OrderDesk::Fit(const std::string& table, const Row& row) const {
    const auto fields = fields_.find(table);
    if (fields == fields_.end()) return std::nullopt;
    Row fitted;
    for (const auto& [field, value] : row)
        if (fields->second.count(field)) fitted.emplace(field, value);
    return fitted;
}

// Counts on until a number is not in the set, and enters it there. If 001/001/00000001 is taken, a
// counter at zero yields 001/001/00000002. Neither the counter nor the set goes back, so the
// number of a withdrawn order is not given out again.
std::string OrderDesk::NextNumber(std::uint64_t& counter, std::set<std::string>& used) {
    for (;;) {
        char text[48];
        std::snprintf(text, sizeof text, "001/001/%08llu", static_cast<unsigned long long>(++counter));
        if (used.insert(text).second) return text;
    }
}

// The packet's head repeats the table, service and number of the request it answers. The body is
// one of three, tried in this order: the error, the ready result of a vb deal, or the order's
// number and state.
RecordSpec OrderDesk::AnswerRecord(const DeskAnswer& answer, const RequestFields& request, const Record& record) const {
    Packet packet;
    packet.text = Utf8ToCp1251("3;" + request.table + ";" + request.wservis + ";zap;" + std::to_string(request.nomer));
    if (!answer.error.empty())
        packet.Text("error", answer.error, 255);
    else if (!answer.result.empty())
        packet.Text("result", answer.result, 40);
    else
        packet.Text("zav", answer.zav, 20).Text("state", answer.state, 1);
    RecordSpec rs;
    rs.ver = 3;
    rs.clas = "tabl";
    rs.tip = "sen2";
    rs.wservis = request.wservis;
    // From the server the request went to, as every answer of a request.
    rs.server = record.server.empty() ? model_.ServerName() : record.server;
    rs.sour = rs.server;
    rs.data = WritePacket(packet);
    return rs;
}

// Returns a copy made under the lock, so the caller can read it while further calls add entries.
std::vector<DeskEntry> OrderDesk::Received() const {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
}

}  // namespace appserver
