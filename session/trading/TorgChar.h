#pragma once
// One character of a trading text: a session letter, an order's side or kind. The server's
// tables and messages hold them as one-character texts, which arrive as UTF-8, so a Cyrillic
// session letter is two bytes; a `char` would keep only the first of them and never find the
// instrument again. The character is kept whole, as its UTF-8 bytes, in a value as small as a
// number, compared and ordered by those bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TTorgChar {
public:
    constexpr TTorgChar() = default;
    // The first character of a UTF-8 text; empty for an empty text. A lead byte whose sequence
    // the text cuts short gives what is there, never more.
    static TTorgChar First(std::string_view text) {
        TTorgChar c;
        if (text.empty()) return c;
        const auto lead = static_cast<unsigned char>(text[0]);
        std::size_t size = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // Only continuation bytes belong to the character.
        std::size_t taken = 1;
        while (taken < size && taken < text.size() && (static_cast<unsigned char>(text[taken]) & 0xC0) == 0x80) ++taken;
        for (std::size_t i = 0; i < taken; ++i) c.bytes_[i] = text[i];
        c.size_ = static_cast<std::uint8_t>(taken);
        return c;
    }
    // An ASCII character.
    static constexpr TTorgChar Ascii(char c) {
        TTorgChar t;
        t.bytes_[0] = c;
        t.size_ = c == 0 ? 0 : 1;
        return t;
    }

    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {bytes_.data(), size_}; }
    std::string str() const { return std::string(view()); }
    // Whether it is the one ASCII character c.
    bool is(char c) const { return size_ == 1 && bytes_[0] == c; }

    friend bool operator==(const TTorgChar& a, const TTorgChar& b) { return a.view() == b.view(); }
    friend auto operator<=>(const TTorgChar& a, const TTorgChar& b) { return a.view() <=> b.view(); }

private:
    std::array<char, 4> bytes_{};
    std::uint8_t size_ = 0;
};
