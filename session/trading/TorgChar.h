#pragma once
// One character of a trading text: a session letter, an order's side or kind. The server's
// tables and messages hold them as one-character texts, which arrive as UTF-8, so a Cyrillic
// session letter is two bytes; a `char` would keep only the first of them and never find the
// instrument again. The character is kept whole, as its UTF-8 bytes, in a value as small as a
// number, compared and ordered by those bytes. Texts make one only through torg_first_char.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TTorgChar {
public:
    constexpr TTorgChar() = default;
    // An ASCII character; the zero character gives the empty one.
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
    // A Latin or Cyrillic letter or a digit: what the program's single-byte code page counts as
    // alphanumeric, so that a session of either alphabet is a session.
    bool IsAlphaNumeric() const;

    friend bool operator==(const TTorgChar& a, const TTorgChar& b) { return a.view() == b.view(); }
    friend auto operator<=>(const TTorgChar& a, const TTorgChar& b) { return a.view() <=> b.view(); }
    friend TTorgChar torg_first_char(std::string_view text);

private:
    std::array<char, 4> bytes_{};
    std::uint8_t size_ = 0;
};

// The first character of a UTF-8 text, as the character fields of the tables and message bodies
// are read; empty for an empty text. A malformed or cut-short sequence gives its first byte
// alone, as the program's UTF-8 walk steps over it, never more than the text holds.
TTorgChar torg_first_char(std::string_view text);
