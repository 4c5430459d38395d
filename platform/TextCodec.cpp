/*
 * Converts text between UTF-8 and two single-byte code pages, and walks, cuts, case-maps and
 * compares UTF-8 by code point. Decoding indexes a 128-entry table with the high byte; encoding
 * bisects a sorted inverse built from that same table at compile time, so the two directions
 * cannot drift apart. Whatever reads UTF-8 here steps through it with Utf8Next, which is why the
 * functions agree on what one character is, malformed bytes included. No state survives a call:
 * the shared data are constants.
 */
#include "platform/TextCodec.h"

#include <array>

namespace {

// Bytes 0x80..0xFF of code page 1251 as Unicode code points (0x98 is undefined there).
constexpr char32_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Bytes 0x80..0xFF of code page 866 as Unicode code points.
constexpr char32_t kCp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// The reverse of a high-half table as a sorted (code point, byte) list searched by bisection.
struct ReverseEntry {
    // The sort key. Code points within one table are distinct, so a match leads to exactly one
    // byte.
    char32_t cp;
    unsigned char byte;
};
using ReverseTable = std::array<ReverseEntry, 128>;

constexpr ReverseTable MakeReverse(const char32_t (&high)[128]) {
    // The braces matter: before C++20 a constexpr function may not hold an uninitialised local.
    ReverseTable t{};
    for (int i = 0; i < 128; ++i) t[i] = {high[i], static_cast<unsigned char>(0x80 + i)};
    for (int i = 1; i < 128; ++i)  // insertion sort: constexpr-friendly and run once
        for (int j = i; j > 0 && t[j - 1].cp > t[j].cp; --j) {
            ReverseEntry x = t[j];
            t[j] = t[j - 1];
            t[j - 1] = x;
        }
    return t;
}

constexpr ReverseTable kCp1251Reverse = MakeReverse(kCp1251High);
constexpr ReverseTable kCp866Reverse = MakeReverse(kCp866High);

// Lower-bound search: lo ends at the first entry not less than cp, or at t.size() when all are
// smaller, hence the bounds test before the comparison. Answers 0x80..0xFF, or -1 for a character
// the page lacks; the first entry of the 866 table, U+0410, comes back as 0x80. Callers deal with
// ASCII first, because the table holds only the high half.
int FindByte(const ReverseTable& t, char32_t cp) {
    std::size_t lo = 0, hi = t.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (t[mid].cp < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    return (lo < t.size() && t[lo].cp == cp) ? t[lo].byte : -1;
}

std::string Decode(std::string_view bytes, const char32_t (&high)[128]) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    // The loop variable must be unsigned: where plain char is signed, a high byte would be
    // negative, pass the ASCII test and never reach the table.
    for (unsigned char b : bytes) {
        if (b < 0x80)
            out.push_back(static_cast<char>(b));
        else
            Utf8Append(out, high[b - 0x80]);
    }
    return out;
}

// Writes one byte per decoded code point, so the result is never longer than text and the reserve
// suffices. A malformed byte arrives as U+FFFD, which neither table holds, and so becomes '?' too.
std::string Encode(std::string_view text, const ReverseTable& rev) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = Utf8Next(text, pos);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else {
            int b = FindByte(rev, cp);
            out.push_back(b < 0 ? '?' : static_cast<char>(b));
        }
    }
    return out;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view bytes) { return Decode(bytes, kCp1251High); }
std::string Utf8ToCp1251(std::string_view text) { return Encode(text, kCp1251Reverse); }
std::string Cp866ToUtf8(std::string_view bytes) { return Decode(bytes, kCp866High); }
std::string Utf8ToCp866(std::string_view text) { return Encode(text, kCp866Reverse); }

// Stops at the first character without a byte in the table. Empty text fits, and malformed UTF-8
// does not.
bool FitsCp1251(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t at = pos;
        char32_t cp = Utf8Next(text, pos);
        if (cp >= 0x80 && FindByte(kCp1251Reverse, cp) < 0) return false;
        if (cp == 0xFFFD && pos == at + 1) return false;  // malformed byte
    }
    return true;
}

// Needs pos < s.size(), since the lead byte is read unchecked. The lead byte gives the length and
// the top bits, and each continuation byte adds six more: D0 90 starts as 0x10 and becomes (0x10
// << 6) | 0x10 = U+0410. Every failure moves pos by exactly one, whereas a genuine U+FFFD takes
// three bytes; callers tell the two apart by that step.
char32_t Utf8Next(std::string_view s, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    // Smallest code point that needs this length; anything below it is an overlong form and is
    // refused further down.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    }
    // Catches stray continuation bytes and sequences cut off by the end of the text. It has to
    // precede the loop, which reads len - 1 further bytes without a bounds check.
    if (len == 0 || pos + len > s.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i < len; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (C0 80 would give 0), values beyond Unicode and the UTF-16
    // surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += len;
    return cp;
}

// The inverse of Utf8Next for valid code points; cp itself is not checked. U+0410 falls in the
// two-byte branch and gives 0xC0 | 0x10 = D0, then 0x80 | 0x10 = 90.
void Utf8Append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Utf8Encode(char32_t cp) {
    std::string s;
    Utf8Append(s, cp);
    return s;
}

// Each malformed byte counts as one character, just as Utf8Offset steps over it, so lengths and
// offsets match.
std::size_t Utf8Length(std::string_view text) {
    std::size_t n = 0, pos = 0;
    while (pos < text.size()) {
        Utf8Next(text, pos);
        ++n;
    }
    return n;
}

std::size_t Utf8Offset(std::string_view text, std::size_t chars) {
    std::size_t pos = 0;
    while (chars > 0 && pos < text.size()) {
        Utf8Next(text, pos);
        --chars;
    }
    return pos;
}

// The offset is at most text.size(), so a limit beyond the end gives the whole text.
std::string Utf8Left(std::string_view text, std::size_t maxChars) {
    return std::string(text.substr(0, Utf8Offset(text, maxChars)));
}

// Handles three runs with different distances between the cases: 32 for ASCII and for
// U+0430..U+044F, 0x50 for U+0450..U+045F (U+0451 becomes U+0401), and the single pair
// U+0491/U+0490. Other characters pass unchanged. CharLower mirrors these ranges and must change
// together with them.
char32_t CharUpper(char32_t cp) {
    if (cp >= 'a' && cp <= 'z') return cp - 32;
    if (cp >= 0x0430 && cp <= 0x044F) return cp - 0x20;
    if (cp >= 0x0450 && cp <= 0x045F) return cp - 0x50;
    if (cp == 0x0491) return 0x0490;
    return cp;
}

char32_t CharLower(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp >= 0x0410 && cp <= 0x042F) return cp + 0x20;
    if (cp >= 0x0400 && cp <= 0x040F) return cp + 0x50;
    if (cp == 0x0490) return 0x0491;
    return cp;
}

namespace {
// The map must keep ASCII within ASCII, because its result is narrowed to one char. CharUpper and
// CharLower also keep the encoded length of a character, so the output is as long as the input and
// byte offsets hold in both.
template <typename Map>
std::string MapCase(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Keys and settings are mostly ASCII: a byte below 0x80 is its own character and maps to one.
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            out.push_back(static_cast<char>(map(byte)));
            ++pos;
            continue;
        }
        // Remembered to recognise a malformed byte by its one-byte step; a real U+FFFD moves three
        // and goes through the map.
        std::size_t at = pos;
        char32_t cp = Utf8Next(text, pos);
        if (cp == 0xFFFD && pos == at + 1)
            out.push_back(text[at]);  // keep malformed bytes as they are
        else
            Utf8Append(out, map(cp));
    }
    return out;
}
}  // namespace

std::string AnsiUpperCase(std::string_view text) { return MapCase(text, CharUpper); }
std::string AnsiLowerCase(std::string_view text) { return MapCase(text, CharLower); }

// Compares upper-cased code points in pairs, so the order is numeric rather than alphabetical:
// U+0451 counts as U+0401 and sorts before U+0410. Upper-casing also puts '_' (0x5F) after the
// letters.
int AnsiCompareText(std::string_view a, std::string_view b) {
    std::size_t pa = 0, pb = 0;
    while (pa < a.size() && pb < b.size()) {
        char32_t ca = CharUpper(Utf8Next(a, pa));
        char32_t cb = CharUpper(Utf8Next(b, pb));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // At most one text has characters left; the one that is a prefix of the other sorts first.
    if (pa < a.size()) return 1;
    if (pb < b.size()) return -1;
    return 0;
}

bool SameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }
