// The current-quotes window's status bar names the instrument's place by the parts of its code:
// only the parts that have a name, so that an instrument without them shows no lone separator.

#include <gtest/gtest.h>

#include "market/current/TorgCotirsN.h"
#include "session/trading/TShareData.h"

namespace {

TEST(CotirsNStatusText, NamesOnlyThePartsThatHaveANameEachAfterASeparator) {
    const struct Case {
        TShareCodeNames names;
        const char* text;
    } cases[] = {
        {{"Ростовская обл.", "Элеватор", "Миллерово", "Насыпью"}, " Ростовская обл. / Элеватор / Миллерово / Насыпью"},
        {{"Ростовская обл.", "Элеватор", "", ""}, " Ростовская обл. / Элеватор"},
        {{"Ростовская обл.", "Элеватор", "", "Насыпью"}, " Ростовская обл. / Элеватор / Насыпью"},
        {{"", "Элеватор", "Миллерово", ""}, " Элеватор / Миллерово"},
        {{"", "", "", ""}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CotirsNStatusText(c.names), c.text) << c.text;
}

}  // namespace
