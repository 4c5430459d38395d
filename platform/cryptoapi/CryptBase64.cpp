// Base64 of the CryptoAPI stand-in, written and read by our own strict code.
#include "platform/cryptoapi/CryptObjects.h"

#include <algorithm>

using cryptoapi_detail::Fail;

namespace {
// A character's position here is its six-bit value, and Sextet is the inverse of this table, so
// the two must change together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLineChars = 64;

// Returns 0 to 63, or -1 for a character outside the alphabet; '=' and blanks are dealt with by
// the caller before it gets here.
int Sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

bool CryptBinaryToString(std::string_view bytes, std::uint32_t flags, std::string& text) {
    text.clear();
    if (flags != CRYPT_STRING_BASE64) return Fail(NTE_BAD_FLAGS);
    std::string plain;
    plain.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        // Missing bytes of the last group count as zero, so the low bits left over in its final
        // letter are zero, which CryptStringToBinary insists on.
        for (std::size_t j = 0; j < 3; ++j) v = (v << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0);
        // A group of n bytes gives n + 1 letters and then '='. The single byte 0x41 makes v
        // 0x410000, sextets 16 and 16, and so "QQ==".
        for (std::size_t j = 0; j < 4; ++j) plain += j <= n ? kAlphabet[(v >> (18 - 6 * j)) & 63] : '=';
    }
    text.reserve(plain.size() + plain.size() / kLineChars * 2 + 2);
    // The last line gets its line break too, even when short; empty input gives empty text without
    // one.
    for (std::size_t i = 0; i < plain.size(); i += kLineChars) {
        text.append(plain, i, kLineChars);
        text += "\r\n";
    }
    return true;
}

bool CryptStringToBinary(std::string_view text, std::uint32_t flags, std::string& bytes) {
    bytes.clear();
    if (flags != CRYPT_STRING_BASE64) return Fail(NTE_BAD_FLAGS);
    // Decoding goes into a local string, so bytes stays empty whenever the text is refused.
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t quad = 0;
    int have = 0;     // sextets in the current quad
    int padding = 0;  // '=' seen; only more '=' and blanks may follow
    for (unsigned char c : text) {
        if (c == '\r' || c == '\n' || c == '\t' || c == ' ') continue;
        if (c == '=') {
            // Padding needs at least two sextets before it and cannot run past four places: "Q==="
            // and "QUJD=" both fail here.
            if (have + padding < 2 || have + padding >= 4) return Fail(ERROR_INVALID_DATA);
            ++padding;
            continue;
        }
        const int s = Sextet(c);
        if (s < 0 || padding > 0) return Fail(ERROR_INVALID_DATA);
        quad = (quad << 6) | static_cast<std::uint32_t>(s);
        if (++have == 4) {
            out += static_cast<char>(quad >> 16);
            out += static_cast<char>(quad >> 8);
            out += static_cast<char>(quad);
            quad = 0;
            have = 0;
        }
    }
    if (padding > 0) {
        // The bits that the padding cuts off must be zero, so that one text means one value.
        const std::uint32_t cutBits = padding == 2 ? 0x0F : 0x03;
        // "QQ==" leaves quad at 0x410, whose low four bits are zero; "QR==" leaves 0x411 and is
        // refused. "QQ=" fails because only three places are filled.
        if (have + padding != 4 || (quad & cutBits) != 0) return Fail(ERROR_INVALID_DATA);
        quad <<= 6 * padding;
        out += static_cast<char>(quad >> 16);
        if (have == 3) out += static_cast<char>(quad >> 8);
    } else if (have != 0) {
        return Fail(ERROR_INVALID_DATA);
    }
    bytes = std::move(out);
    return true;
}
