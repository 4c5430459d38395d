// The quote-window registry: books made and freed with their windows, slots reused, messages
// queued, applied or dropped by the book's state, the addressed-order filter, the order-change
// messages, and the trading system's resets reaching books behind an empty slot.

#include <gtest/gtest.h>

#include "tests/session/TorgFixtures.h"

namespace {

using namespace torgfixtures;

constexpr TTorgChar kSessionO = TTorgChar::Ascii('O');

class CotirRegistry : public TorgStore {
protected:
    Tcotir_main& Registry() { return *cotir_main(); }

    // The defaults leave both broker codes empty; only the addressed filter's cases fill them in.
    // Every message is for session Latin "O" and operation 'B', so the share alone picks the book.
    static PQSoob_KVR Soob(char kind, char sub, const std::string& share, const std::string& from = {},
                           const std::string& to = {}) {
        auto s = std::make_unique<TQSoob_KVR>();
        s->tip_soob = kind;
        s->podtip_soob = sub;
        s->session = kSessionO;
        s->share = share;
        s->tip_op = TTorgChar::Ascii('B');
        s->brocer = from;
        s->brocer2 = to;
        return s;
    }

    // The registry tells windows apart by address, so the values of these ints do not matter.
    int a = 0, b = 0, c = 0;  // three windows' identities
};

// A book is found by group, share and the first character of the session, which is why "O" and
// "OSN" lead to one book. It holds a separate reference for each type of window and lives while
// one of them is left.
TEST_F(CotirRegistry, BooksLiveFromTheFirstWindowToTheLastAndSlotsAreReused) {
    TCotirWindow_abstract* book = Registry().work_cotirwindow('A', 'C', &a, "SH", "O", kGroup);
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(Registry().work_cotirwindow('A', 'I', &b, "SH", "OSN", kGroup), book);
    EXPECT_EQ(book->cotirs_window, &a);
    EXPECT_EQ(book->itog_window, &b);
    EXPECT_EQ(book->torg, torg);
    ASSERT_NE(Registry().work_cotirwindow('A', 'C', &c, "YY", "O", kGroup), nullptr);
    EXPECT_EQ(Registry().find_book(kGroup, "SH", kSessionO), book);
    // The Cyrillic "О" is a session of its own, though it looks like the Latin one.
    EXPECT_EQ(Registry().find_book(kGroup, "SH", torg_first_char("О")), nullptr);
    TCotirWindow_abstract* cyrillic = Registry().work_cotirwindow('A', 'C', &c, "SH", "ОСН", kGroup);
    ASSERT_NE(cyrillic, nullptr);
    EXPECT_NE(cyrillic, book);
    EXPECT_EQ(cyrillic->session.str(), "О");
    EXPECT_EQ(Registry().find_book(kGroup, "SH", torg_first_char("О")), cyrillic);
    // Removal returns the book if it still has a window and null once it is freed. This was the
    // Cyrillic book's only window, so it goes at once; the Latin book outlives the removal of a
    // because b is still on it.
    EXPECT_EQ(Registry().work_cotirwindow('D', 'C', &c, "SH", "О", kGroup), nullptr);
    EXPECT_EQ(Registry().work_cotirwindow('D', 'C', &a, "SH", "O", kGroup), book);
    EXPECT_EQ(Registry().work_cotirwindow('D', 'I', &b, "SH", "O", kGroup), nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"load SH", "load YY", "load SH", "free SH", "free SH"}));
    EXPECT_EQ(Registry().Book(0), nullptr);
    // The next book takes the empty slot.
    ASSERT_NE(Registry().work_cotirwindow('A', 'T', &a, "ZZ", "O", kGroup), nullptr);
    // Slots 0 and 2 were emptied and slot 1 still holds YY. ZZ goes into slot 0, so the count
    // stays at 3.
    EXPECT_EQ(Registry().Slots(), 3u);
    EXPECT_EQ(Registry().Book(0)->share, "ZZ");
    EXPECT_TRUE(Registry().Book(0)->torg_window);
    // A book still loading is none to its window.
    loadedState = 1;
    EXPECT_EQ(Registry().work_cotirwindow('A', 'C', &b, "QQ", "O", kGroup), nullptr);
    // The null above does not mean that no book was made: it is registered and can already be
    // found, so messages can queue on it while it loads.
    EXPECT_NE(Registry().find_book(kGroup, "QQ", kSessionO), nullptr);
    heard.clear();
    // The refresh goes by slot, not by age: ZZ is in 0, the older YY in 1, and QQ in 2, which the
    // Cyrillic book left.
    Registry().refresh_all();
    EXPECT_EQ(heard, (std::vector<std::string>{"lot ZZ", "lot YY", "lot QQ"}));
}

TEST_F(CotirRegistry, RefusalsAreLogged) {
    struct Case {
        char operation, type;
        const void* window;
        const char* share;
        const char* line;
    };
    const Case cases[] = {
        {'X', 'C', &a, "SH", "error|work_cotirwindow: неизвестный тип операции X"},
        {'A', 'Q', &a, "SH", "error|work_cotirwindow: неизвестный тип окна Q"},
        {'A', 'C', nullptr, "SH", "error|work_cotirwindow: не указано окно котировок"},
        {'D', 'C', &a, "NONE", "error|work_cotirwindow: окно котировок не найдено wservis=G1 O/NONE"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Registry().work_cotirwindow(k.operation, k.type, k.window, k.share, "O", kGroup), nullptr);
        EXPECT_EQ(log.Count(k.line), 1) << k.line;
    }
    // The second window of the same type is logged but takes over the reference. Removing a then
    // finds b in its place, which is logged as well, and the book is freed all the same.
    ASSERT_NE(Registry().work_cotirwindow('A', 'C', &a, "SH", "O", kGroup), nullptr);
    Registry().work_cotirwindow('A', 'C', &b, "SH", "O", kGroup);
    EXPECT_EQ(log.Count("error|work_cotirwindow: добавляем окно: повторно добавляем ссылку на окно всех котировок "
                        "wservis=G1 O/SH"),
              1);
    Registry().work_cotirwindow('D', 'C', &a, "SH", "O", kGroup);
    EXPECT_EQ(log.Count("error|work_cotirwindow: не совпадают окна текущих котировок в запросе на удаление "
                        "wservis=G1 O/SH"),
              1);
    EXPECT_EQ(Registry().find_book(kGroup, "SH", kSessionO), nullptr);
}

TEST_F(CotirRegistry, RoutingByTheBooksStateAndTheAddressedFilter) {
    loadedState = 1;
    TCotirWindow_abstract* book = Registry().work_cotirwindow('A', 'C', &a, "SH", "O", kGroup);
    // The add returned null because the book is still loading, so it has to be looked up before
    // its queue can be examined.
    book = Registry().find_book(kGroup, "SH", kSessionO);
    ASSERT_NE(book, nullptr);
    heard.clear();
    // Loading: queued in order.
    Registry().put_soob(*torg, Soob('e', 'U', "SH"));
    Registry().put_soob(*torg, Soob('e', 'I', "SH"));
    ASSERT_EQ(book->queue.size(), 2u);
    EXPECT_EQ(book->queue[0]->podtip_soob, 'U');
    EXPECT_EQ(book->queue[1]->podtip_soob, 'I');
    // Ready: applied; no book: dropped.
    book->load_state = 3;
    Registry().put_soob(*torg, Soob('C', 'D', "SH"));
    Registry().put_soob(*torg, Soob('C', 'D', "NOBOOK"));
    // Addressed: between others dropped, to all, to or from the user delivered.
    struct Addressed {
        char sub;
        const char* from;
        const char* to;
        const char* ownCode;
        bool delivered;
    };
    // An 'U' message between two other brokers is dropped, but a 'D' between the same two gets
    // through. In the last case both the sender and the user's own code are empty, and that must
    // not count as a match.
    const Addressed cases[] = {
        {'U', "P1", "P2", "B1", false}, {'U', "P1", "*", "B1", true},  {'I', "P1", "B1", "B1", true},
        {'U', "B1", "P2", "B1", true},  {'D', "P1", "P2", "B1", true}, {'U', "", "P2", "", false},
    };
    for (const Addressed& k : cases) {
        torg->brocer = k.ownCode;
        const std::size_t before = heard.size();
        Registry().put_soob(*torg, Soob('A', k.sub, "SH", k.from, k.to));
        EXPECT_EQ(heard.size() - before, k.delivered ? 1u : 0u) << k.from << "->" << k.to;
    }
    // Detached: dropped.
    book->load_state = 4;
    Registry().put_soob_share(*torg, Soob('Z', 'A', "SH"));
    // One message was applied when the book became ready and four passed the addressed filter. The
    // two queued ones are not among them, since the state was set by hand and no load finished,
    // and the detached book added nothing.
    EXPECT_EQ(heard.size(), 5u);
}

TEST_F(CotirRegistry, OrderChangesBecomeQuoteMessages) {
    ASSERT_NE(Registry().work_cotirwindow('A', 'C', &a, "SH", "O", kGroup), nullptr);
    Tzav_KVR was;
    was.zav = "Z1";
    was.session = kSessionO;
    was.share = "SH";
    was.tip_op = TTorgChar::Ascii('B');
    was.summ = Currency::FromInt(10);
    was.kolich = Currency::FromInt(10);
    // Each copy differs from the old order in one respect: a smaller quantity, a higher price, or
    // the terms and addressee with price and quantity unchanged.
    Tzav_KVR fewer = was, dearer = was, split = was;
    fewer.kolich = Currency::FromInt(4);
    dearer.summ = Currency::FromInt(12);
    split.nodrob_zav = true;
    split.brocer2 = "*";
    heard.clear();
    Registry().work_zav_cotir(*torg, "u", fewer, was);
    Registry().work_zav_own(*torg, "u", dearer, was);
    Registry().work_zav_addr(*torg, "u", split, was);
    Registry().work_zav_cotir(*torg, "a", fewer, was);
    Registry().work_zav_cotir(*torg, "d", fewer, was);
    Registry().work_zav_cotir(*torg, "", fewer, was);
    // A change of quantity alone is one 'I' message with the new quantity and the difference, 4 -
    // 10 = -6. A change of price takes the order out at 10 and puts it in at 12, and the changed
    // terms also give 'D' and then 'U'. An added order sends the new quantity, 4, a deleted one
    // the old quantity, 10, and the empty operation sends nothing.
    EXPECT_EQ(heard, (std::vector<std::string>{"C/I SH B 10 4 -6", "e/D SH B 10 10", "e/U SH B 12 10", "A/D SH B 10 10",
                                               "A/U SH B 10 10", "C/U SH B 10 4", "C/D SH B 10 10"}));
}

TEST_F(CotirRegistry, ResetsReachEveryBookOfTheSystemPastAnEmptySlot) {
    Registry().work_cotirwindow('A', 'C', &a, "S1", "O", kGroup);
    Registry().work_cotirwindow('A', 'C', &b, "S2", "O", kGroup);
    Registry().work_cotirwindow('A', 'C', &c, "S3", "O", kGroup);
    // This leaves a hole between two live books, so a walk over the slots that stopped at the
    // first empty one would miss S3.
    Registry().work_cotirwindow('D', 'C', &b, "S2", "O", kGroup);
    ASSERT_EQ(Registry().Book(1), nullptr);
    heard.clear();
    // The system reinitialised: books detached, messages dropped.
    torg_reinit(torg, 2);
    // A detached book stays in its slot with state 4 and no trading system. Its window keeps it,
    // and it can be loaded again later.
    for (const std::size_t i : {0u, 2u}) {
        EXPECT_EQ(Registry().Book(i)->load_state, 4);
        EXPECT_EQ(Registry().Book(i)->torg, nullptr);
    }
    Registry().put_soob_share(*torg, Soob('C', 'U', "S3"));
    EXPECT_TRUE(heard.empty());
    // Ready again: both reload.
    Registry().torg_changed(*torg, 0);
    // Both books load again in slot order without their windows asking, and get back the system
    // pointer that the reset had cleared.
    EXPECT_EQ(heard, (std::vector<std::string>{"load S1", "load S3"}));
    EXPECT_EQ(Registry().Book(2)->torg, torg);
    EXPECT_EQ(Registry().Book(2)->load_state, 3);
    // Another system's reset leaves them.
    TApserv_internal_data_item other;
    // The books belong to group G1, so a change in G2 must leave their state at 3.
    other.wservis = "G2";
    Registry().torg_changed(other, 1);
    EXPECT_EQ(Registry().Book(0)->load_state, 3);
}

}  // namespace
