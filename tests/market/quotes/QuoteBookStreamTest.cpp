// The quote book on a live stream: the test application server plays the quote-book scenario's
// morning as "torg" records over the real link to a session on 127.0.0.1; the dispatch applies
// them to a trading system whose tables began as the server's model, and the quote registry
// routes the quote messages they make ("C", "A", own-order marks "e", "Z", "D") to the book of
// PSH4. A book open while the records arrive (from before the stream, from its middle, closed
// and opened again) ends equal, rows and summary ladder, to a book loaded afresh from the
// replica after the stream. The lock order is checked throughout.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/MessageStats.h"
#include "tests/appserver/TradingStream.h"
#include "tests/market/quotes/QuoteBookFixtures.h"
#include "tests/session/ModelDataSet.h"
#include "tests/session/StreamSessionFixtures.h"

namespace {

using modeldata::FromModel;
using quotebook::LadderRows;
using quotebook::QuoteRows;
using quotebook::RecordingWindow;

using streamsession::kHungMs;
const std::string& kMain = streamsession::kGroup;

// The keys of the replica's tables, as the server's stream finds their rows.
const std::map<std::string, std::string> kKeys = {
    {"tor_tab_share", "session;share"},
    {"tor_tab_cotir", "zav"},
    {"tor_tab_zavaddr", "zav"},
    {"tor_tab_zav", "zav"},
    {"tor_tab_cotir_best", "session;share;tip_op;summ"},
};

// A mark that shows nothing, written as blanks: a loaded condition quote has none, one that a
// message changed two blanks; a limit row emptied by a message has its mark cleared, a loaded
// one a blank.
void BlankMarks(std::vector<std::string>& rows, const std::string& empty, const std::string& blank) {
    for (std::string& row : rows)
        if (const std::size_t at = row.find(empty); at != std::string::npos) row.replace(at, empty.size(), blank);
}

// Every list of a book by order number, with its marks and br_cot texts, and the ladder.
std::vector<std::vector<std::string>> Snapshot(TCotirWindow_abstract& book) {
    std::vector<std::vector<std::string>> out;
    for (TClientDataSet* ds : {book.sale_std.get(), book.buy_std.get(), book.sale_cond.get(), book.buy_cond.get(),
                               book.sale_addr.get(), book.buy_addr.get()}) {
        out.push_back(QuoteRows(ds, true));
        BlankMarks(out.back(), " [] ", " [  ] ");
    }
    out.push_back(LadderRows(book.itog.get()));
    BlankMarks(out.back(), " [] ", " [ ] ");
    return out;
}

// Where, in the stream's records, the window opens and closes its book: it acts as soon as the records before that
// point are handed to the server, so that they arrive while the book loads.
struct Case {
    const char* name;
    int openAt;
    int closeAt = -1;   // -1: stays open
    int reopenAt = -1;  // -1: not opened again
};

class QuoteBookStream : public streamsession::StreamSession<::testing::TestWithParam<Case>> {
protected:
    // The program's window tests need the widget application, and a process has one.
    QuoteBookStream() : StreamSession(uitest::WidgetApp()) {}

    void SetUp() override {
        model.Load("quote-book/model.list");
        StartSession();
        if (HasFatalFailure()) return;
        window = std::make_unique<RecordingWindow>();
        for (const auto& [group, name] : model.Tables())
            Replica(name, FromModel(model.Rows(group, name)), kKeys.at(name));
        // The terminal's quote table holds the addressed orders too.
        appserver::Table quotes = model.Rows(kMain, "tor_tab_cotir");
        for (const auto& row : model.Rows(kMain, "tor_tab_zavaddr").rows) quotes.rows.push_back(row);
        Replica("tor_tab_cotir", FromModel(quotes), kKeys.at("tor_tab_cotir"));
        torg->authorised = true;
        torg->brocer = "TRADER1";
        torg->zav_addr = true;
        torg->cotirall = true;
        cotir_main_create(cotir_book_maker());
        ASSERT_TRUE(torg->asc_complite());
        ASSERT_NO_FATAL_FAILURE(Connect());
    }

    // The book of PSH4 for the window, when it loaded.
    TCotirWindow_abstract* Open() {
        TCotirWindow_abstract* book = cotir_main()->work_cotirwindow('A', 'C', window.get(), "PSH4", "T", kMain);
        if (book) book->BindWindow(window.get(), window.get(), window->Handle());
        return book;
    }
    void Close() { cotir_main()->work_cotirwindow('D', 'C', window.get(), "PSH4", "T", kMain); }

    // Hands the records [from, to) to the server.
    void Send(const std::vector<appserver::RecordSpec>& records, int from, int to) {
        if (from < to) Transmit({records.begin() + from, records.begin() + to});
    }

    std::unique_ptr<RecordingWindow> window;
};

TEST_P(QuoteBookStream, ABookFollowingTheStreamEqualsOneLoadedAfterIt) {
    const Case& c = GetParam();
    const std::vector<appserver::RecordSpec> records = stream.Play("quote-book/day.stream");
    const int n = static_cast<int>(records.size());
    ASSERT_EQ(n, 17);
    const std::int32_t before = MessageStats.received;
    int sent = 0;
    TCotirWindow_abstract* book = nullptr;
    for (const int at : {c.openAt, c.closeAt, c.reopenAt}) {
        if (at < 0) continue;
        Send(records, sent, at);
        sent = at;
        if (book) {
            Close();
            book = nullptr;
        } else {
            book = Open();
            ASSERT_NE(book, nullptr) << log.Dump();
        }
    }
    Send(records, sent, n);
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return MessageStats.received - before == n; })) << log.Dump();
    ProcessMessages();
    ASSERT_EQ(book->load_state, 3);
    EXPECT_TRUE(book->queue.empty());
    const auto live = Snapshot(*book);
    Close();
    TCotirWindow_abstract* fresh = Open();
    ASSERT_NE(fresh, nullptr) << log.Dump();
    EXPECT_EQ(live, Snapshot(*fresh));
    // The fresh book is the morning's end: the own quote changed in place and marked, the
    // withdrawn own quote gone, the zero-priced quotes listed but not in the ladder, the
    // condition offers cleared, the addressed order offered to all replaced by the new one,
    // which tells its sender.
    EXPECT_EQ(QuoteRows(fresh->buy_std.get()),
              (std::vector<std::string>{"8001 15200 12 [  ]", "8004 15110 5 [  ]", "8007 0 1 [  ]", "8011 15180 2 [+ ]",
                                        "8015 0 1 [  ]"}));
    EXPECT_EQ(LadderRows(fresh->itog.get()).back(), "15100/0 0 0 0 0 [ ] 2");
    EXPECT_TRUE(QuoteRows(fresh->sale_cond.get()).empty());
    ASSERT_EQ(fresh->sale_addr->RecordCount(), 1);
    fresh->sale_addr->First();
    EXPECT_EQ(fresh->sale_addr->FieldByName("zav").AsString(), "A803");
    EXPECT_EQ(fresh->sale_addr->FieldByName("br_cot").AsString(), "от:  P1 (*)");
    // The one error a book logs here is the summing's note of the zero-priced quotes it passed by.
    EXPECT_EQ(log.Containing("error|"), log.Containing("error|TCotirWindow_abstract.ItogCalc: x=0 & y=0"))
        << log.Dump();
}

INSTANTIATE_TEST_SUITE_P(Windows, QuoteBookStream,
                         ::testing::Values(Case{"OpenedBeforeTheStream", 0}, Case{"OpenedWhileItRuns", 8},
                                           Case{"ClosedAndOpenedAgain", 0, 5, 11}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
