#pragma once
// The session tests' store of one ready trading system "G1" (participant "B1", its tables memory
// tables) with a quote registry that makes real books. A window records the hooks the book calls
// and can route a quote message from inside one. Every test ends with the lock order as it found
// it (the session fixture checks).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "market/quotes/TCotirWindow_KVR.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_server.h"
#include "session/trading/ApServ_client1.h"
#include "session/trading/TApserv_internal_data.h"
#include "tests/session/TorgFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace quotebook {

using torgfixtures::kGroup;
using torgfixtures::kOrderFields;
using torgfixtures::Table;

// One order row of a quote, own-order or addressed table.
struct Order {
    Order(std::string zav_, char op, char dop, std::int64_t summ_, double kolich_, std::int64_t cup = 0,
          std::string brocer_ = {}, std::string brocer2_ = {}, std::string state_ = "1", std::string share_ = "SH")
        : zav(std::move(zav_)),
          tip_op(op),
          tip_dop(dop),
          summ(summ_),
          kolich(kolich_),
          summ_cup(cup),
          brocer(std::move(brocer_)),
          brocer2(std::move(brocer2_)),
          state(std::move(state_)),
          share(std::move(share_)) {}
    std::string zav;
    char tip_op;
    char tip_dop;
    std::int64_t summ;  // whole units
    double kolich;
    std::int64_t summ_cup;
    std::string brocer;  // the server names the firm of the user's own quotes only
    std::string brocer2;
    std::string state;
    std::string share;
    std::string br_cot = "BC";
    bool nodrob = false;
};

inline void AddOrder(TClientDataSet& ds, const Order& o) {
    ds.Append();
    ds.FieldByName("zav").SetAsString(o.zav);
    ds.FieldByName("vdat").SetAsDateTime(45000.5);
    ds.FieldByName("dat").SetAsDateTime(45000.5);
    ds.FieldByName("summ").SetAsCurrency(Currency::FromInt(o.summ));
    ds.FieldByName("kolich").SetAsCurrency(*Currency::FromDouble(o.kolich));
    ds.FieldByName("summ_cup").SetAsCurrency(Currency::FromInt(o.summ_cup));
    ds.FieldByName("share").SetAsString(o.share);
    ds.FieldByName("session").SetAsString("O");
    ds.FieldByName("tip_op").SetAsString(std::string(1, o.tip_op));
    ds.FieldByName("tip_dop").SetAsString(std::string(1, o.tip_dop));
    ds.FieldByName("br_cot").SetAsString(o.br_cot);
    ds.FieldByName("brocer").SetAsString(o.brocer);
    ds.FieldByName("brocer2").SetAsString(o.brocer2);
    ds.FieldByName("state").SetAsString(o.state);
    ds.FieldByName("nodrob_zav").SetAsBoolean(o.nodrob);
    ds.FieldByName("shlot_num").SetAsInteger(0);
    ds.Post();
}

// A quote message of the order.
inline PQSoob_KVR Soob(char kind, char sub, const Order& o, double delta = 0) {
    auto s = std::make_unique<TQSoob_KVR>();
    s->tip_soob = kind;
    s->podtip_soob = sub;
    s->session = TTorgChar::Ascii('O');
    s->share = o.share;
    s->tip_op = TTorgChar::Ascii(o.tip_op);
    s->tip_dop = TTorgChar::Ascii(o.tip_dop);
    s->summ = Currency::FromInt(o.summ);
    s->summ_cup = Currency::FromInt(o.summ_cup);
    s->kolich = *Currency::FromDouble(o.kolich);
    s->kolich_delta = *Currency::FromDouble(delta);
    s->zav = o.zav;
    s->br_cot = o.br_cot;
    s->brocer = o.brocer;
    s->brocer2 = o.brocer2;
    s->vdat = s->dat = 45000.5;
    return s;
}

// The hooks a window gives its book; a hook may route further messages while the book runs it.
class RecordingWindow : public MessageTarget, public TCotirBookWindow {
public:
    RecordingWindow() { CreateHandle(); }
    ~RecordingWindow() override { DestroyHandle(); }
    void RefreshViews() override {
        heard.push_back("refresh");
        Fire();
    }
    void AfterChangeCotirs() override { heard.push_back("itog"); }
    void BookCleared() override { heard.push_back("cleared"); }

    std::vector<std::string> heard;
    std::vector<MessageId> posted;
    // Run once, from the next RefreshViews.
    std::function<void()> onRefresh;

protected:
    LResult HandleMessage(MessageId msg, WParam, LParam) override {
        posted.push_back(msg);
        return 0;
    }

private:
    void Fire() {
        if (!onRefresh) return;
        auto run = std::move(onRefresh);
        onRefresh = nullptr;
        run();
    }
};

// The trading system's store of the session tests, with the share's rate and limits and the best
// quotes' coupons the book reads, and the registry making real books.
class QuoteBookStore : public torgfixtures::TorgStore {
protected:
    // Tables of the trading system besides the share, quote and best-quote tables.
    virtual bool WithOrderTables() const { return true; }

    void SetUp() override {
        // The program's window tests need the widget application, and a process has one.
        ASSERT_TRUE(uitest::WidgetApp());
        window = std::make_unique<RecordingWindow>();
        share = Table("tor_tab_share",
                      {{"session", ftString, 1},
                       {"share", ftString, 12},
                       {"s_curs", ftCurrency},
                       {"min_cotir", ftCurrency},
                       {"max_cotir", ftCurrency},
                       {"min_sum", ftCurrency},
                       {"max_sum", ftCurrency}},
                      "session;share");
        best = Table("tor_tab_cotir_best",
                     {{"session", ftString, 1},
                      {"share", ftString, 12},
                      {"tip_op", ftString, 1},
                      {"summ", ftCurrency},
                      {"summ_cup", ftCurrency},
                      {"kolich", ftCurrency}},
                     "session;share;tip_op;summ");
        TorgStore::SetUp();
        if (HasFatalFailure()) return;
        if (!WithOrderTables())
            for (const char* name : {"tor_tab_zav", "tor_tab_zavaddr"}) Store().delete_table(kGroup, name);
        torg->cotirall = true;
        cotir_main_free();
        cotir_main_create(cotir_book_maker());
        ShareRow(0, 0, 0);
    }

    // The share's row with its rate and quote limits (whole units).
    void ShareRow(std::int64_t s_curs, std::int64_t min_cotir, std::int64_t max_cotir) {
        TClientDataSet& ds = *share->memoryTable;
        if (ds.Locate("share", Variant("SH")))
            ds.Edit();
        else
            ds.Append();
        ds.FieldByName("session").SetAsString("O");
        ds.FieldByName("share").SetAsString("SH");
        ds.FieldByName("s_curs").SetAsCurrency(Currency::FromInt(s_curs));
        ds.FieldByName("min_cotir").SetAsCurrency(Currency::FromInt(min_cotir));
        ds.FieldByName("max_cotir").SetAsCurrency(Currency::FromInt(max_cotir));
        ds.Post();
    }

    // Opens a current-quotes window on the instrument; the book when it is ready.
    TCotirWindow_abstract* Open() {
        TCotirWindow_abstract* book = cotir_main()->work_cotirwindow('A', 'C', window.get(), "SH", "O", kGroup);
        if (book) book->BindWindow(window.get(), window.get(), window->Handle());
        return book;
    }
    void Route(PQSoob_KVR soob) { cotir_main()->put_soob(*torg, std::move(soob)); }

    std::unique_ptr<RecordingWindow> window;  // made once the application exists
};

// A quantity as the shortest text of its value; an empty one is 0.
inline std::string Num(TField& f) {
    std::ostringstream out;
    out << f.AsFloat();
    return out.str();
}

// A quote list as "zav price quantity flags[ br_cot]" by order number; a ladder as "price/cup
// buy sale ownbuy ownsale flags flag" from the highest price.
inline std::vector<std::string> QuoteRows(TClientDataSet* ds, bool withBrCot = false) {
    std::vector<std::string> out;
    if (!ds) return out;
    TClientDataSet c;
    c.CloneCursor(*ds, true);
    c.SetIndexName("zav_PK");
    for (c.First(); !c.Eof(); c.Next()) {
        std::string row = c.FieldByName("zav").AsString() + " " +
                          std::to_string(c.FieldByName("summ").AsCurrency().raw / 10000) + " " +
                          Num(c.FieldByName("kolich")) + " [" + c.FieldByName("VisFlags").AsString() + "]";
        if (withBrCot) row += " " + c.FieldByName("br_cot").AsString();
        out.push_back(row);
    }
    return out;
}

inline std::vector<std::string> LadderRows(TClientDataSet* ds) {
    std::vector<std::string> out;
    if (!ds) return out;
    TClientDataSet c;
    c.CloneCursor(*ds, true);
    c.SetIndexName("summ_PK");
    for (c.First(); !c.Eof(); c.Next())
        out.push_back(std::to_string(c.FieldByName("summ").AsCurrency().raw / 10000) + "/" +
                      std::to_string(c.FieldByName("summ_cup").AsCurrency().raw / 10000) + " " +
                      Num(c.FieldByName("BuyKolich")) + " " + Num(c.FieldByName("SaleKolich")) + " " +
                      Num(c.FieldByName("OwnBuyKolich")) + " " + Num(c.FieldByName("OwnSaleKolich")) + " [" +
                      c.FieldByName("VisFlags").AsString() + "] " + c.FieldByName("flag").AsString());
    return out;
}

}  // namespace quotebook
