/*
 * Tests a packet of named fields and its binary image: a four-byte little-endian count, then for
 * each field a header with both lengths, the name and the data. Image builds such bytes by hand,
 * so a test can give a count that disagrees with the fields after it, and LoadText passes them to
 * Load with the count the caller expects. The tests follow the image out and back, then the checks
 * on its size, count and end, and last the access to fields by name.
 */
#include "crypto/ecm/mxDataPacket.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using testsupport::Bytes;

// The image of the fields given, each a name and its data.
std::string Image(std::int32_t count, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    auto put = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    // Written as given, not taken from fields.size(); a negative count goes out as two's
    // complement, -1 as four bytes of 0xFF.
    put(static_cast<std::uint32_t>(count));
    for (const auto& [name, data] : fields) {
        // The name's length takes the top 8 bits and the data's the low 24: "userid" with "1234"
        // gives 0x06000004, stored as 04 00 00 06.
        put(static_cast<std::uint32_t>(name.size()) << 24 | static_cast<std::uint32_t>(data.size()));
        out += name + data;
    }
    return out;
}

const std::vector<std::pair<std::string, std::string>> kFour = {
    {"userid", "1234"}, {"pin", ""}, {"data", "some bytes"}, {"sign", "xy"}};

bool LoadText(T_TransportDataPacket& p, const std::string& image, std::int32_t expected) {
    return p.Load(image.data(), static_cast<std::uint32_t>(image.size()), expected);
}

TEST(TransportDataPacket, SavesTheImageAndLoadsItBack) {
    T_TransportDataPacket p;
    std::string image;
    ASSERT_TRUE(p.SaveToStream(&image));
    EXPECT_EQ(image, Bytes({0, 0, 0, 0}));
    EXPECT_FALSE(p.SaveToStream(nullptr));

    ASSERT_NE(p.AddField("a"), nullptr);
    ASSERT_TRUE(p.SetInteger("a", 1));
    // The string still holds the four bytes of the first save; the comparison below shows that
    // saving replaces them.
    ASSERT_TRUE(p.SaveToStream(&image));
    EXPECT_EQ(image, Bytes({1, 0, 0, 0, 4, 0, 0, 1, 'a', 1, 0, 0, 0}));

    T_TransportDataPacket back;
    ASSERT_TRUE(back.LoadFromStream(&image, 1));
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.FieldByIndex(0)->Name, "a");
    EXPECT_EQ(back.GetInteger("A", -7), 1);
    EXPECT_EQ(back.FieldByIndex(1), nullptr);
}

TEST(TransportDataPacket, ImagesOfEightBytesOrLessFailWithoutText) {
    T_TransportDataPacket p;
    p.LastErrorText = "before";
    // The first image is what an empty packet saves, so such a packet does not load back. The
    // second declares one field with neither name nor data.
    for (const std::string& image : {Bytes({0, 0, 0, 0}), Bytes({1, 0, 0, 0, 0, 0, 0, 0}), std::string()})
        EXPECT_FALSE(LoadText(p, image, 0));
    EXPECT_EQ(p.LastErrorText, "before");
    EXPECT_FALSE(p.LoadFromStream(nullptr, 0));
}

TEST(TransportDataPacket, CountsAreCheckedBeforeTheFields) {
    struct Case {
        std::int32_t count;
        std::int32_t expected;
        bool ok;
        const char* text;
    };
    // A positive expected count must match exactly, a negative one sets a minimum (-5 refuses 4,
    // -4 accepts it) and 0 expects nothing. Above 65536 the count is refused whatever is expected.
    const Case cases[] = {
        {0, 0, false, "Плохие данные: count=0"},
        {-1, 0, false, "Плохие данные: count=-1"},
        {4, 8, false, "Плохие данные: count=4 (!=8)"},
        {4, -5, false, "Плохие данные: count=4 (<5)"},
        {4, -4, true, ""},
        {4, 0, true, ""},
        {4, 4, true, ""},
        {65537, 0, false, "Плохие данные: count=65537 (>65536)"},
        {0x7FFFFFFF, 0, false, "Плохие данные: count=2147483647 (>65536)"},
    };
    for (const Case& c : cases) {
        T_TransportDataPacket p;
        EXPECT_EQ(LoadText(p, Image(c.count, kFour), c.expected), c.ok) << c.count << " " << c.expected;
        EXPECT_EQ(p.LastErrorText, c.text) << c.count << " " << c.expected;
        EXPECT_EQ(p.Count(), c.ok ? 4 : 0);
    }
}

TEST(TransportDataPacket, WhereTheImageEnds) {
    const std::string full = Image(5, kFour);
    const std::string threeFields = Image(5, {kFour[0], kFour[1], kFour[2]});
    struct Case {
        const char* what;
        std::string image;
        bool ok;
        std::int32_t fields;
    };
    // An image may end early, but only between fields: five declared and three present is a
    // success with three. A partial header or field fails, yet the fields read before it stay in
    // the packet. Bytes after the last declared field are ignored.
    const Case cases[] = {
        {"ends after the third of five fields", threeFields, true, 3},
        {"trailing garbage after four of four", Image(4, kFour) + std::string(10, 'g'), true, 4},
        {"one byte after the fourth of five", full + "x", false, 4},
        {"three bytes after the fourth of five", full + "xyz", false, 4},
        {"a header past the end", full + Bytes({0, 0, 0, 0x7F}), false, 4},
        {"data running past the end", threeFields.substr(0, threeFields.size() - 1), false, 2},
    };
    for (const Case& c : cases) {
        T_TransportDataPacket p;
        EXPECT_EQ(LoadText(p, c.image, 0), c.ok) << c.what;
        EXPECT_EQ(p.Count(), c.fields) << c.what;
        // These failures set no text, so a caller has to look at the result of Load.
        EXPECT_EQ(p.LastErrorText, "") << c.what;
    }
}

TEST(TransportDataPacket, NamesAndDataStayWithinTheirLengths) {
    T_TransportDataPacket p;
    EXPECT_EQ(p.AddField(std::string(256, 'n')), nullptr);
    // One byte over the limit; size() - 1 below is therefore the longest data accepted, as 255 is
    // the longest name.
    const std::string big(T_TransportDataField::kMaxData + 1, 'd');
    EXPECT_EQ(p.AddField("big", big.data(), static_cast<std::int32_t>(big.size())), nullptr);
    EXPECT_EQ(p.Count(), 0);
    ASSERT_NE(p.AddField(std::string(255, 'n'), big.data(), static_cast<std::int32_t>(big.size() - 1)), nullptr);

    // The setters of existing fields refuse what the image cannot hold.
    ASSERT_NE(p.AddField("small"), nullptr);
    EXPECT_FALSE(p.SetFieldData("small", big.data(), static_cast<std::int32_t>(big.size())));
    EXPECT_FALSE(p.SetFieldString("small", big));
    EXPECT_FALSE(p.SetFieldFromStream("small", &big));
    // The refused setters left the field empty, as it was added.
    EXPECT_EQ(p.FindField("small")->Size(), 0);

    std::string image;
    ASSERT_TRUE(p.SaveToStream(&image));
    T_TransportDataPacket back;
    ASSERT_TRUE(back.LoadFromStream(&image, 2));
    EXPECT_EQ(back.FieldByIndex(0)->Size(), static_cast<std::int32_t>(T_TransportDataField::kMaxData));
}

TEST(TransportDataPacket, FieldsByNameInAnyCase) {
    T_TransportDataPacket p;
    p.AddField("Data", "one", 3);
    // A name that differs only in case is the same field, so this replaces the data instead of
    // adding a second field.
    p.AddField("DATA", "second", 6);
    ASSERT_EQ(p.Count(), 1);
    EXPECT_EQ(p.GetString("data", "-"), "second");
    EXPECT_EQ(p.GetString("none", "-"), "-");
    // Setters do not create a missing field; only AddField does.
    EXPECT_FALSE(p.SetInteger("none", 1));
    EXPECT_EQ(p.Count(), 1);

    p.AddField("three", "abc", 3);
    // Three bytes are not read as an integer, so the default comes back.
    EXPECT_EQ(p.GetInteger("three", -9), -9);
    EXPECT_EQ(p.FindField("three", 4), nullptr);
    std::string stream = "old";
    EXPECT_FALSE(p.GetFieldToStream("none", &stream));
    // The stream is emptied even when the field is missing, so its old content is lost.
    EXPECT_TRUE(stream.empty());
    EXPECT_TRUE(p.GetFieldToStream("three", &stream));
    EXPECT_EQ(stream, "abc");
    EXPECT_TRUE(p.SetFieldString("three", ""));
    EXPECT_EQ(p.FindField("three")->Size(), 0);
}

}  // namespace
