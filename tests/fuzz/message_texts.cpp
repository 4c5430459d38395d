// The messages window's reading of the server's message texts over any bytes: the first byte
// chooses the kind, the rest is the text. The fields of a kind are always its count, a
// notification always three lines, and a decimal text either fails or gives a value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "refdata/messages/MessageTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const char kinds[] = {'Z', 'S', 'u', 'B', 'i'};
    const char kind = kinds[data[0] % sizeof kinds];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t counts[] = {6, 11, 3, 2};
    const std::size_t fields = SplitMessageFields(kind, text).size();
    if (data[0] % sizeof kinds < 4 && fields != counts[data[0] % sizeof kinds]) std::abort();
    if (MessageFieldCount(text) > text.size()) std::abort();
    if (VbSdelNoticeLines(text).size() != 3) std::abort();
    IsDroppedInfoText(text);
    std::int64_t raw = 0;
    DecimalTextToRaw(text, raw);
    DealTimeText(text);
    LetterText(text, 12, 30);
    if (LetterClean(std::string(text)).size() != text.size()) std::abort();
    return 0;
}
