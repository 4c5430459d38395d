/*
 * Checks the string compression helpers against fixed zlib streams, both in the in-place forms
 * that return a bool and in the forms that return the result. The int argument is the length of a
 * random prefix that compressing puts before the stream and inflating skips, so both calls need
 * the same value. Input for the size limit is made with zlib directly, apart from the helpers
 * under test.
 */
#include "crypto/mxCompress.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

// Takes two digits at a time, so "78da" gives the bytes 0x78 and 0xDA. An odd last digit is
// dropped.
std::string FromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

const std::string kFox = "The quick brown fox jumps over the lazy dog";
// zlib level 9 of kFox and of nothing (Python's zlib.compress(data, 9) over the same library).
const std::string kFoxZ =
    FromHex("78da0bc94855282ccd4cce56482aca2fcf5348cbaf50c82acd2d2856c82f4b2d5228014ae72456552aa4e4a703005bdc0fda");
const std::string kEmptyZ = FromHex("78da030000000001");
const std::string kRefused = FromHex("789c4b2e1d0f93a6c85e71b40d2f96e3a857c01b6d4ea3f1");

// 1024 bytes, each value four times and zero among them, so a helper that stopped at a NUL would
// be caught.
std::string AllBytes() {
    std::string s;
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

TEST(mxCompress, CompressesAtLevelNine) {
    std::string s = kFox;
    ASSERT_TRUE(CompressStr(s, 0));
    EXPECT_EQ(s, kFoxZ);
    // A negative N adds no prefix: the result is the bare stream.
    EXPECT_EQ(CompressStrTo(kFox, -3), kFoxZ);
    EXPECT_EQ(DecompressStrTo(kFoxZ, 0), kFox);
}

TEST(mxCompress, EmptyTextWithARandomPrefix) {
    std::string s;
    ASSERT_TRUE(CompressStr(s, 4));
    // Empty text still compresses to eight bytes, so with the prefix there are 12.
    ASSERT_EQ(s.size(), 4 + kEmptyZ.size());
    EXPECT_EQ(s.substr(4), kEmptyZ);
    ASSERT_TRUE(DecompressStr(s, 4));
    EXPECT_EQ(s, "");
}

TEST(mxCompress, PrefixIsRandomAndSkippedOnInflate) {
    const std::string data = AllBytes();
    const std::string a = CompressStrTo(data, 16);
    const std::string b = CompressStrTo(data, 16);
    EXPECT_NE(a.substr(0, 16), b.substr(0, 16));
    EXPECT_EQ(a.substr(16), b.substr(16));
    EXPECT_EQ(DecompressStrTo(a, 16), data);
    EXPECT_EQ(DecompressStrTo(b, 16), data);
}

TEST(mxCompress, RefusedInputsLeaveTheVariableAsItWas) {
    const std::string prefixed = "1234" + kFoxZ;
    struct Case {
        std::string input;
        int n;
        const char* why;
    };
    // The prefixed value has 4 + 50 = 54 bytes, so N of 54 leaves no stream and 55 points past the
    // end. With N of 3 the prefix's last byte, '4', is taken for the start of the stream.
    const Case cases[] = {
        {kRefused, 0, "the refused value"},
        {prefixed, static_cast<int>(prefixed.size()), "N equal to the length"},
        {prefixed, static_cast<int>(prefixed.size()) + 1, "N beyond the length"},
        {"", 0, "nothing"},
        {kFoxZ.substr(0, kFoxZ.size() - 5), 0, "a cut stream"},
        {kFoxZ.substr(0, 20) + "\x55" + kFoxZ.substr(21), 0, "a damaged byte"},
        {kFoxZ.substr(0, kFoxZ.size() - 1) + "\x00", 0, "a wrong checksum"},
        {"not a zlib stream at all", 0, "no stream"},
        {prefixed, 3, "a prefix read as one byte short"},
    };
    for (const Case& c : cases) {
        std::string s = c.input;
        EXPECT_FALSE(DecompressStr(s, c.n)) << c.why;
        EXPECT_EQ(s, c.input) << c.why;
        // The returning form gives "" on failure, the same as for a stream of empty text; only the
        // bool form tells them apart.
        EXPECT_EQ(DecompressStrTo(c.input, c.n), "") << c.why;
    }
    // The same bytes inflate with the right N, so the refusals above come from N alone.
    EXPECT_EQ(DecompressStrTo(prefixed, 4), kFox);
}

// A zlib stream of size zero bytes, built a megabyte at a time (run-length strategy: fast).
std::string DeflatedZeros(std::size_t size) {
    // Zeroed because deflateInit2 reads the allocator fields; null ones select zlib's own.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE), Z_OK);
    const std::string chunk(1 << 20, '\0');
    std::string out;
    char buf[1 << 16];
    std::size_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t n = std::min(left, chunk.size());
        left -= n;
        // Z_FINISH goes with the last chunk only: for 8 MB that is the eighth, when left reaches
        // 0.
        flush = left ? Z_NO_FLUSH : Z_FINISH;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        z.avail_in = static_cast<uInt>(n);
        // A full buffer may mean more output is pending, so deflate runs again until it leaves
        // room.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

// Some 64 kilobytes that would inflate past the limit are refused instead of filling memory.
TEST(mxCompress, InflatingStopsAtTheLimit) {
    std::string over = DeflatedZeros(kDecompressLimit + 1);
    EXPECT_LT(over.size(), 100u * 1024);
    const std::string before = over;
    EXPECT_FALSE(DecompressStr(over, 0));
    EXPECT_EQ(over, before);
    // Large values below the limit still inflate.
    EXPECT_EQ(DecompressStrTo(DeflatedZeros(8 << 20), 0).size(), std::size_t{8} << 20);
}

// Lone CR and LF characters go as well as pairs, wherever they stand.
TEST(mxCompress, StripCRLF) {
    std::string s = "ab\r\ncd\ne\rf\r\n";
    StripCRLF(s);
    EXPECT_EQ(s, "abcdef");
}

}  // namespace
