/*
 * Converts between bytes and Base64 text by packing each group into a 24-bit number, three bytes
 * on one side and four 6-bit values on the other. Both directions rest on kAlphabet, from which
 * the decoding table kValues is built at compile time.
 */
#include "foundation/mxBase64.h"

#include <array>
#include <stdexcept>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr int kNotInAlphabet = -1;

constexpr std::array<int, 256> MakeValues() {
    std::array<int, 256> values{};
    for (int& v : values) v = kNotInAlphabet;
    // Counts to 64 rather than the array's size, which includes the terminating NUL.
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
    return values;
}
constexpr std::array<int, 256> kValues = MakeValues();

[[noreturn]] void Refuse() { throw std::runtime_error("Base64: Incorrect string format"); }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Goes through unsigned char, since a negative char would spread its sign bits over the whole
    // group.
    const auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // "Man" packs to 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        const unsigned group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out.push_back(kAlphabet[group >> 18 & 63]);
        out.push_back(kAlphabet[group >> 12 & 63]);
        out.push_back(kAlphabet[group >> 6 & 63]);
        out.push_back(kAlphabet[group & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: "M" alone gives 19 and 16, hence "TQ==".
        const unsigned group = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
        out.push_back(kAlphabet[group >> 18 & 63]);
        out.push_back(kAlphabet[group >> 12 & 63]);
        out.push_back(rest == 2 ? kAlphabet[group >> 6 & 63] : kPad);
        out.push_back(kPad);
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) Refuse();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding may only end the text: "xx==" or "xxx=".
        std::size_t pads = 0;
        if (last && text[i + 3] == kPad) pads = text[i + 2] == kPad ? 2 : 1;
        unsigned group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int v = 0;
            // Only the counted pads skip the table; "=" elsewhere is outside the alphabet and is
            // refused, as in "====".
            if (k < 4 - pads) {
                v = kValues[static_cast<unsigned char>(text[i + k])];
                if (v == kNotInAlphabet) Refuse();
            }
            group = group << 6 | static_cast<unsigned>(v);
        }
        // Each pad drops one byte: "TQ==" yields 0x4D alone.
        out.push_back(static_cast<char>(group >> 16 & 0xFF));
        if (pads < 2) out.push_back(static_cast<char>(group >> 8 & 0xFF));
        if (pads < 1) out.push_back(static_cast<char>(group & 0xFF));
    }
    return out;
}
