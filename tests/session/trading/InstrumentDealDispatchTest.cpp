// Instrument and deal messages through the dispatch's entry: every letter reaches its handler
// and is counted, and a handler's failure (a bad number, a table without the fields) is logged by
// the dispatch with the letter, leaving the table free.

#include <gtest/gtest.h>

#include "foundation/MessageStats.h"
#include "tests/session/TorgFixtures.h"

namespace {

using namespace torgfixtures;

class InstrumentDealDispatch : public TorgStore {};

TEST_F(InstrumentDealDispatch, LettersAreCountedAndFailuresLogged) {
    ClearMessageStats();
    AddRow(*share->memoryTable, {"T", "SH"});
    struct Case {
        char letter;
        const char* body;
        bool handled;
        const char* logged;  // a fragment of the dispatch's failure line, empty: none
    };
    const Case cases[] = {
        {'Q', "T~a~b~c~", true, ""},
        {'R', "T~a~b~c~", true, ""},
        {'3', "T~SH~s~x~1~abc~", false, "ApServ_client1_new_soob_internal (except): TextToCurr"},
        {'V', "SH~T~5~10:00:00.000~", false, "ApServ_client1_new_soob_internal (except)"},
        {'H', "T~SH~1~", true, ""},
        {'4', "T~SH~1~", true, ""},
        {'f', "a~b~", true, ""},
        {'E', "a~b~", true, ""},
        {'S', "1~2~", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + " " + c.body);
        const std::size_t mark = log.Size();
        EXPECT_EQ(Send(c.letter, c.body, "tor_tab_none"), c.handled);
        EXPECT_EQ(MessageKindCount(c.letter), 1);
        if (*c.logged) {
            EXPECT_EQ(log.Containing(c.logged, mark), 1) << log.Dump();
            EXPECT_EQ(log.Containing(std::string("error|---: ") + c.letter, mark), 1) << log.Dump();
        }
        EXPECT_EQ(share->memoryTable->State(), dsBrowse);
    }
    EXPECT_EQ(MessageStats.dealEntered, 1);
    EXPECT_EQ(MessageStats.dealFinished, 0);
}

}  // namespace
