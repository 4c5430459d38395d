/*
 * Parses the text of a complex lot into its goods, totals them and writes them out as display
 * text. SetText splits the text into lots and fields, adds the lots whose price can be read and
 * finishes with CalcTotals, which sets the totals and the weights. AddLot and SetPrice leave both
 * untouched until CalcTotals runs. Sums are checked in fixed point, with floating copies kept
 * beside them for the weights.
 */
#include "session/trading/CBSLotsTypes.h"

#include <stdexcept>
#include <utility>

#include "foundation/CurrencyText.h"
#include "foundation/FormatSettings.h"

namespace {

// The lots text separates lots by two no-break spaces and the fields of a lot by one.
const std::string_view kNbsp = "\u00A0";
const std::string_view kLotBreak = "\u00A0\u00A0";
const char* const kDashes = "————————";

// Blanks and control characters at both ends go, as the text's writer pads with them; the
// no-break space is a separator and stays.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    // The casts above matter: as signed values, bytes from 0x80 up, such as those of Cyrillic
    // letters in UTF-8, would compare below the blank and be cut off.
    return s;
}

// The parts are views into the text, which must outlive them. There is at least one part, and
// parts may be empty. Writing "_" for a no-break space, "A_1__B_2" split by "__" gives "A_1" and
// "B_2".
std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The lots text writes numbers with '.', whatever the program's separator is.
bool ParseDotCurrency(std::string_view field, Currency& value) {
    std::string text(field);
    const char separator = FormatDecimalSeparator();
    if (separator != '.') {
        // With ',' as the program's separator, "1,5" is refused and "1.5" is turned into "1,5" for
        // the conversion.
        if (text.find(separator) != std::string::npos) return false;
        for (char& c : text)
            if (c == '.') c = separator;
    }
    // Converting with two different defaults reveals a failure: unreadable text returns 0 and then
    // 1, while readable text gives the same value twice. On failure the caller's value is left
    // alone.
    const Currency a = StrToCurrDefault(text, Currency::FromRaw(0));
    const Currency b = StrToCurrDefault(text, Currency::FromRaw(1));
    if (a != b) return false;
    value = a;
    return true;
}

// Ties to even, as the fixed-point product of the runtime rounds.
std::int64_t RoundedProduct(std::int64_t a, std::int64_t b) {
    // Both factors are scaled, so the product carries the scale twice and needs 128 bits before
    // one division. For 1.5 x 2, 15000 * 20000 / 10000 = 30000, which is 3.
    const __int128 product = static_cast<__int128>(a) * b;
    __int128 q = product / Currency::kScale;
    const __int128 r = product % Currency::kScale;
    const __int128 twice = (r < 0 ? -r : r) * 2;
    // Raw 15000 * 1 leaves quotient 1 and an exact half, so it goes to 2; 15000 * 3 leaves 4 and a
    // half and stays 4. The direction comes from the product's sign because the quotient may be 0.
    if (twice > Currency::kScale || (twice == Currency::kScale && (q % 2) != 0)) q += product < 0 ? -1 : 1;
    if (q > INT64_MAX || q < INT64_MIN) throw std::runtime_error("TCBSLotObject: сумма лота вне допустимого диапазона");
    return static_cast<std::int64_t>(q);
}

Currency CheckedSum(Currency a, Currency b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a.raw, b.raw, &sum))
        throw std::runtime_error("TCBSLotObjects.CalcTotals: итог сложного лота вне допустимого диапазона");
    return Currency::FromRaw(sum);
}

}  // namespace

// amountF is initialised from amount, so amount must stay declared before it in the class.
TCBSLotObject::TCBSLotObject(std::string lotName, Currency lotQuantity, Currency lotPrice)
    : name(std::move(lotName)),
      price(lotPrice),
      quantity(lotQuantity),
      amount(Currency::FromRaw(RoundedProduct(lotPrice.raw, lotQuantity.raw))),
      priceF(lotPrice.ToDouble()),
      quantityF(lotQuantity.ToDouble()),
      amountF(amount.ToDouble()) {}

void TCBSLotObject::SetPrice(Currency value) {
    price = value;
    // CalcTotals takes the weights from priceF, so it has to follow price.
    priceF = value.ToDouble();
}

TCBSLotObjects::TCBSLotObjects(std::string_view text) { SetText(text); }

void TCBSLotObjects::SetText(std::string_view text) {
    ClearLots();
    if (text.empty()) return;
    for (std::string_view piece : Split(text, kLotBreak)) {
        piece = Trim(piece);
        if (piece.empty()) continue;
        std::vector<std::string_view> fields = Split(piece, kNbsp);
        for (std::string_view& f : fields) f = Trim(f);
        Currency price;
        // A lot without a readable price is skipped silently.
        if (fields.size() < 2 || !ParseDotCurrency(fields[1], price)) continue;
        Currency quantity;
        // A missing or unreadable quantity becomes 0: the lot is listed, but its zero amount keeps
        // it out of the totals.
        if (fields.size() < 3 || !ParseDotCurrency(fields[2], quantity)) quantity = Currency();
        AddLot(std::string(fields[0]), quantity, price);
    }
    CalcTotals();
}

// Each lot is allocated on its own, so the returned reference survives later additions, until the
// lots are cleared.
TCBSLotObject& TCBSLotObjects::AddLot(std::string name, Currency quantity, Currency price) {
    lots_.push_back(std::make_unique<TCBSLotObject>(std::move(name), quantity, price));
    return *lots_.back();
}

TCBSLotObject* TCBSLotObjects::GetLot(int index) {
    if (index < 0 || index >= Count()) return nullptr;
    return lots_[static_cast<std::size_t>(index)].get();
}

void TCBSLotObjects::CalcTotals() {
    totalPrice = totalAmount = Currency();
    totalPriceF = totalAmountF = 0;
    for (const auto& lot : lots_) {
        // Lots without a positive amount count in neither total.
        if (lot->amount.raw <= 0) continue;
        totalPrice = CheckedSum(totalPrice, lot->price);
        totalAmount = CheckedSum(totalAmount, lot->amount);
        totalPriceF += lot->priceF;
        totalAmountF += lot->amountF;
    }
    // A second pass, since weights need the finished total. Prices 10 and 30 with quantities 2 and
    // 1 total 50 and give weights 0.2 and 0.6; weight times quantity adds up to 1. A positive
    // amountF means the total is positive too, so nothing is divided by zero.
    for (const auto& lot : lots_) lot->weight = lot->amountF > 0 ? lot->priceF / totalAmountF : 0;
}

std::string TCBSLotObjects::GetText() const {
    if (lots_.empty()) return {};
    // The opening line is written once and each lot adds its closing one, so two lots have three
    // dash lines.
    std::string text = std::string(kDashes) + "\r\n";
    for (const auto& lot : lots_)
        text += lot->name + "\r\nЦена: " + CurrToStrDot(lot->price) + "\r\nКоличество: " + CurrToStrDot(lot->quantity) +
                "\r\n" + kDashes + "\r\n";
    return text;
}

std::string TCBSLotObjects::GetListText() const {
    std::string text;
    for (const auto& lot : lots_)
        text += lot->name + "\r\nЦена: " + CurrToStrDot(lot->price) + "\r\nКоличество: " + CurrToStrDot(lot->quantity) +
                "\r\n\r\n";
    return text;
}

std::string TCBSLotObjects::GetShortText() const {
    std::string text;
    for (const auto& lot : lots_) {
        // The address test marks the first lot, so every later price gets a separator before it.
        if (!text.empty() || &lot != &lots_.front()) text += kNbsp;
        text += CurrToStrDot(lot->price);
    }
    return text;
}

// Only overflows arrive here as exceptions; a text with no readable lot gives an empty result
// through GetText.
std::string CBSLotsText(std::string_view text) {
    try {
        return TCBSLotObjects(text).GetText();
    } catch (const std::exception&) {
        return {};
    }
}
