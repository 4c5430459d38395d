#include "session/trading/TorgChar.h"

#include <QChar>

#include "platform/TextCodec.h"

TTorgChar torg_first_char(std::string_view text) {
    TTorgChar c;
    // The walk takes one whole sequence of at most four bytes, or one byte of a broken one.
    const std::size_t size = Utf8Offset(text, 1);
    for (std::size_t i = 0; i < size; ++i) c.bytes_[i] = text[i];
    c.size_ = static_cast<std::uint8_t>(size);
    return c;
}

bool TTorgChar::IsAlphaNumeric() const {
    if (empty()) return false;
    std::size_t pos = 0;
    const char32_t cp = Utf8Next(view(), pos);
    if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    return cp >= 0x0400 && cp <= 0x04FF && QChar(static_cast<char16_t>(cp)).isLetter();
}
