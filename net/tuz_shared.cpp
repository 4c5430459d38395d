/*
 * Small stateless helpers over TrimEx and the UTF-8 routines, so positions and lengths count
 * characters rather than bytes. The blank test underlies the others: the short-string test decodes
 * its field and passes the text on, the information box uses it to choose a caption, and the
 * number extraction uses it for its early exit. The splitter has two paths, a byte scan for ASCII
 * delimiters and a character scan for the rest, and both must cut a text alike.
 */
#include "net/tuz_shared.h"

#include <algorithm>
#include <array>

#include "foundation/IntText.h"
#include "foundation/MessageBoxes.h"
#include "platform/TextCodec.h"
#include "foundation/mxStrings.h"
#include "net/TMessageRecord.h"

bool tuz_str_empty(std::string_view s) { return TrimEx(s).empty(); }

bool tuz_shortstr_empty(std::span<const std::uint8_t> field) {
    if (field.empty()) return true;
    // The length byte is held to the bytes that follow it, so a damaged length cannot read past
    // the field: 40 in an 18-byte field reads at most 17.
    const std::size_t n = std::min<std::size_t>({field[0], kShortStrMax, field.size() - 1});
    return tuz_str_empty(Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(field.data()) + 1, n)));
}

int tuz_trim_len(std::string& s) {
    s = TrimEx(s);
    return static_cast<int>(Utf8Length(s));
}

void tuz_info_box(const std::string& caption, const std::string& text) {
    ShowMessageAndLog(text, tuz_str_empty(caption) ? "Информация" : caption, MB_OK | MB_ICONINFORMATION, true);
}

bool tuz_yes_no_box(const std::string& caption, const std::string& text) {
    return AskAndLog(text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

namespace {

bool AllAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

TStrArray tuz_split(std::string_view text, std::string_view delimiters, int start) {
    if (delimiters == " ") delimiters = ",";
    TStrArray pieces;
    std::size_t pos = Utf8Offset(text, static_cast<std::size_t>(std::max(start, 1) - 1));
    if (AllAscii(delimiters)) {
        // An ASCII byte is a character of its own in UTF-8 (a sequence's bytes are all above 0x7F,
        // and a broken one ends before it), so the pieces are cut at the delimiter bytes. Every
        // trading message is split so, field by field.
        std::array<bool, 256> cut{};
        for (const char d : delimiters) cut[static_cast<unsigned char>(d)] = true;
        const auto cuts = [&](std::size_t i) { return cut[static_cast<unsigned char>(text[i])]; };
        std::size_t count = 1;
        for (std::size_t i = pos; i < text.size(); ++i) count += cuts(i);
        // count is the delimiters found plus one, an upper bound, so the pieces are added without
        // another allocation of the array.
        pieces.reserve(count);
        std::size_t from = pos;
        for (std::size_t i = pos; i < text.size(); ++i)
            if (cuts(i)) {
                pieces.emplace_back(text.substr(from, i - from));
                from = i + 1;
            }
        // After a trailing delimiter from equals the text's size and no piece is added: "a,b,"
        // gives two pieces, "a,,b" three with an empty one between.
        if (from < text.size()) pieces.emplace_back(text.substr(from));
        return pieces;
    }
    const TCharSet delims(delimiters);
    std::string piece;
    bool endedByDelimiter = true;  // nothing after the start gives no piece
    while (pos < text.size()) {
        const std::size_t at = pos;
        const char32_t c = Utf8Next(text, pos);
        endedByDelimiter = delims.Contains(c);
        if (endedByDelimiter) {
            pieces.push_back(std::move(piece));
            // A moved-from string holds an unspecified value, so it is cleared before the next
            // piece is appended.
            piece.clear();
        } else {
            piece.append(text.substr(at, pos - at));
        }
    }
    if (!endedByDelimiter) pieces.push_back(std::move(piece));
    return pieces;
}

std::string tuz_number_part(std::string_view text) {
    if (tuz_str_empty(text)) return {};
    const std::size_t from = Utf8Offset(text, 8);
    const std::size_t to = Utf8Offset(text, 16);
    std::int32_t value = 0;
    if (!TryStrToInt(text.substr(from, to - from), value)) return "0";
    // Printing the parsed value drops leading zeros: 00001234 gives 1234.
    return std::to_string(value);
}

bool tuz_bit_test(int n, std::span<const std::uint32_t> words) {
    // Tested before the shift, since a negative n or a word outside the array must not be read.
    // Bit 37 is bit 5 of word 1.
    if (n < 0 || n > 255 || static_cast<std::size_t>(n / 32) >= words.size()) return false;
    return (words[static_cast<std::size_t>(n / 32)] >> (n % 32)) & 1u;
}
