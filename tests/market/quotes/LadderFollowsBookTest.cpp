// The computed summary ladder after every quote message of a recorded sequence equals the levels
// of the book's standard quotes: a quote replaced under its number, moved to another price,
// removed by a record that carries no quantity, and an own order filled while its own record
// still told its old quantity leave no level behind.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/market/quotes/LadderCheck.h"
#include "tests/market/quotes/QuoteBookFixtures.h"

namespace {

using namespace quotebook;

struct Step {
    const char* what;
    std::function<PQSoob_KVR()> message;
};

// The user's firm names the own quotes.
const std::string kOwn = "B1";

const std::vector<Step> kSteps = {
    {"a new bid",
     [] {
         return Soob('C', 'U', {"B3", 'b', '1', 96, 4});
     }},
    {"the bid sent again under its number",
     [] {
         return Soob('C', 'U', {"B3", 'b', '1', 96, 4});
     }},
    {"the bid moved to another price",
     [] {
         return Soob('C', 'U', {"B3", 'b', '1', 97, 4});
     }},
    {"the bid partly filled",
     [] {
         return Soob('C', 'I', {"B3", 'b', '1', 97, 2}, -2);
     }},
    {"the bid removed by a record without quantity",
     [] {
         return Soob('C', 'D', {"B3", 'b', '1', 97, 0});
     }},
    {"an own bid",
     [] {
         return Soob('C', 'U', {"B4", 'b', '1', 95, 3, 0, kOwn});
     }},
    {"the own bid's own record",
     [] {
         return Soob('e', 'U', {"B4", 'b', '1', 95, 3, 0, kOwn});
     }},
    {"the own bid filled",
     [] {
         return Soob('C', 'D', {"B4", 'b', '1', 95, 3, 0, kOwn});
     }},
    {"its own record still telling its quantity",
     [] {
         return Soob('e', 'I', {"B4", 'b', '1', 95, 3, 0, kOwn});
     }},
    {"its own record removed",
     [] {
         return Soob('e', 'D', {"B4", 'b', '1', 95, 3, 0, kOwn});
     }},
    {"an offer moved below the bids",
     [] {
         return Soob('C', 'U', {"S1", 's', '1', 80, 5});
     }},
    {"a second offer at that price",
     [] {
         return Soob('C', 'U', {"S2", 's', '1', 80, 1});
     }},
    {"the first offer's quantity replaced",
     [] {
         return Soob('C', 'U', {"S1", 's', '1', 80, 2});
     }},
    {"the own bid taken back at another price",
     [] {
         return Soob('C', 'U', {"B2", 'b', '1', 85, 3, 0, kOwn});
     }},
};

TEST_F(QuoteBookStore, TheComputedLadderEqualsTheBooksLevelsAfterEveryMessage) {
    AddOrder(*cotir->memoryTable, {"S1", 's', '1', 100, 5});
    AddOrder(*cotir->memoryTable, {"B1", 'b', '1', 90, 4});
    AddOrder(*cotir->memoryTable, {"B2", 'b', '1', 95, 3, 0, kOwn});
    AddOrder(*zav->memoryTable, {"B2", 'b', '1', 95, 3, 0, kOwn});
    TCotirWindow_abstract* book = Open();
    ASSERT_NE(book, nullptr) << log.Dump();
    ASSERT_TRUE(LadderEqualsBook(*book));
    for (const Step& step : kSteps) {
        Route(step.message());
        ASSERT_TRUE(LadderEqualsBook(*book)) << "after " << step.what;
    }
    EXPECT_EQ(LadderRows(book->itog.get()),
              (std::vector<std::string>{"90/0 4 0 0 0 [ ] 0", "85/0 3 0 3 0 [+] 0", "80/0 0 3 0 0 [ ] 0"}));
}

}  // namespace
