/*
 * Checks how the blank tests sort the listed variant states, and that a currency value put into a
 * variant keeps its kind, amount and text.
 */
#include "foundation/mxVariants.h"

#include <gtest/gtest.h>

namespace {

TEST(mxVariants, BlankTestsOfEveryState) {
    struct Case {
        Variant v;
        bool blank;
        bool nullOrEmpty;
    };
    // Zero, an empty string and false are values, so none of them counts as blank.
    const Case cases[] = {
        {Variant(), true, true},         {Variant::Null(), true, true},
        {Variant::Clear(), true, false},  // Clear is blank but neither Null nor Empty
        {Variant(0), false, false},      {Variant(""), false, false},
        {Variant(false), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VarIsBlank(c.v), c.blank);
        EXPECT_EQ(VarNotBlank(c.v), !c.blank);
        EXPECT_EQ(VarNotBlank2(c.v), !c.blank);
        EXPECT_EQ(VarIsNullOrEmpty(c.v), c.nullOrEmpty);
    }
}

TEST(mxVariants, CurrencyGoesIntoTheVariant) {
    Variant v = Variant::Null();
    // The raw number counts ten-thousandths, so 125000 / 10000 gives 12.5.
    VarFromInt64Safe(v, Currency::FromRaw(125000));
    EXPECT_EQ(v.Kind(), VarKind::Currency);
    EXPECT_EQ(v.ToCurrency(), Currency::FromRaw(125000));
    EXPECT_EQ(v.ToString(), "12.5");
}

}  // namespace
