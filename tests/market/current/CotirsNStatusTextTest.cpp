// The current-quotes window's status bar names the instrument's place by the parts of its code:
// the region and the basis always, each in its place even when the code names none, then the
// plant and the packing when the code names them.

#include <gtest/gtest.h>

#include "market/current/TorgCotirsN.h"
#include "session/trading/TShareData.h"

namespace {

TEST(CotirsNStatusText, RegionAndBasisStandAlwaysPlantAndPackingWhenNamed) {
    const struct Case {
        TShareCodeNames names;
        const char* text;
    } cases[] = {
        {{"Ростовская обл.", "Элеватор", "Миллерово", "Насыпью"}, " Ростовская обл. / Элеватор / Миллерово / Насыпью"},
        {{"Ростовская обл.", "Элеватор", "", ""}, " Ростовская обл. / Элеватор"},
        {{"Ростовская обл.", "Элеватор", "", "Насыпью"}, " Ростовская обл. / Элеватор / Насыпью"},
        {{"", "Элеватор", "Миллерово", ""}, "  / Элеватор / Миллерово"},
        {{"Ростовская обл.", "", "", ""}, " Ростовская обл. / "},
        {{"", "", "", ""}, "  / "},
    };
    for (const Case& c : cases) EXPECT_EQ(CotirsNStatusText(c.names), c.text) << c.text;
}

}  // namespace
