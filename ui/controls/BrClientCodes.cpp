/*
 * Converts broker-client codes between whole text and prefix plus number, and ties a combo of
 * prefixes to a number edit. Filling the combo stores each prefix's digit count as item data;
 * selecting an item reads that count back and limits the edit by it, so the combo must be filled
 * before it is selected from. Parsing and formatting ignore the combo and compare prefixes with
 * the trader's parameters and the main window's system as they are at the call.
 */
#include "ui/controls/BrClientCodes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVariant>

#include <cstdio>
#include <exception>
#include <limits>
#include <utility>

#include "foundation/mxStrings.h"
#include "platform/TextCodec.h"
#include "session/client/TTorgClientParams.h"
#include "session/trading/TApserv_internal_data.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/Tu_ed1.h"

namespace {

constexpr std::string_view kExchangePrefix = "BROCL/";
constexpr std::size_t kPrefixChars = 8;
constexpr int kExchangeDigits = 10;
constexpr int kParticipantDigits = 8;
constexpr int kSystemDigits = 5;

// The main window's trading system; none while the trading systems or the main window are
// missing or the system is unknown.
const TApserv_internal_data_item* MainWindowTorg() {
    if (!MainFormExists()) return nullptr;
    return get_torg(cur_torg_system_get());
}

// The "1" that BrClientMode gives when no system is found is outside these two, so nothing is then
// offered.
bool IsSystemMode(const std::string& mode) { return mode == "2" || mode == "3"; }

// The system's prefix as the second item of a prefix combo: in mode "2" or "3", 8 characters,
// and not the participant prefix, which always takes the 8-digit form.
std::string OfferedSystemPrefix() {
    if (!IsSystemMode(BrClientMode())) return {};
    std::string prefix = BrClientSysPrefix();
    if (Utf8Length(prefix) != kPrefixChars || prefix == TorgClientParams.schetprefix) return {};
    return prefix;
}

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::size_t TrimmedLength(const QString& text) { return Utf8Length(TrimEx(text.toStdString())); }

}  // namespace

std::string BrClientMode() {
    const TApserv_internal_data_item* torg = MainWindowTorg();
    return torg ? torg->br_mode : std::string("1");
}

std::string BrClientSysPrefix() {
    const TApserv_internal_data_item* torg = MainWindowTorg();
    return torg ? AnsiUpperCase(torg->br_code) : std::string();
}

bool BrClientPrefixFill(QComboBox* combo) {
    if (!combo) return false;
    combo->clear();
    // The counts go in as int, the one type BrClientDigits accepts. The order matters too:
    // BrClientDefaultIndex counts on the system's prefix being item 1.
    combo->addItem(Text(TorgClientParams.schetprefix), kParticipantDigits);
    if (const std::string system = OfferedSystemPrefix(); !system.empty()) combo->addItem(Text(system), kSystemDigits);
    return true;
}

// Mode "3" also offers the system's prefix but still starts on the participant's.
int BrClientDefaultIndex() { return BrClientMode() == "2" && !OfferedSystemPrefix().empty() ? 1 : 0; }

void BrClientSelect(int index, QComboBox* combo, QWidget* edit) {
    if (!combo || !edit) return;
    combo->setCurrentIndex(index);
    combo->update();
    // Must follow setCurrentIndex, since the binding reads the current item. With nothing selected
    // the edit keeps its earlier limit.
    BrClientBindEdit(combo, edit);
}

void BrClientComboDefault(QComboBox* combo, QWidget* edit) { BrClientSelect(BrClientDefaultIndex(), combo, edit); }

int BrClientDigits(const QComboBox* combo) {
    if (!combo) return 0;
    const int index = combo->currentIndex();
    if (index < 0 || index >= combo->count()) return 0;
    const QVariant data = combo->itemData(index);
    // Checked before toInt, which would also turn a text "8" into a count.
    if (data.typeId() != QMetaType::Int) return 0;
    const int digits = data.toInt();
    return digits == kParticipantDigits || digits == kSystemDigits ? digits : 0;
}

bool BrClientBindEdit(const QComboBox* combo, QWidget* edit) {
    const int digits = BrClientDigits(combo);
    if (digits == 0) return false;
    // The program's number edit is a line edit too: it is asked for first.
    if (auto* number = qobject_cast<TTuz_edit_number*>(edit)) {
        if (TrimmedLength(number->Text()) > static_cast<std::size_t>(digits)) number->SetAsInteger(0);
        number->set_t_len(digits);
        return true;
    }
    if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        // Replaced before the limit shrinks, because setMaxLength cuts the text: 12345678 under 5
        // digits would become 12345, the number of another client. BrClientFormat refuses the 0
        // put in its place.
        if (TrimmedLength(line->text()) > static_cast<std::size_t>(digits)) line->setText(QStringLiteral("0"));
        line->setMaxLength(digits);
        return true;
    }
    return false;
}

bool BrClientParseEx(std::string_view code, std::string& prefix, std::string& number, int& digits) {
    // The outputs are cleared before the code is read, so code must not be a view into one of
    // them.
    prefix.clear();
    number.clear();
    digits = 0;
    const std::size_t length = Utf8Length(code);
    if (length <= kPrefixChars) return false;
    std::int32_t value = 0;
    // A code of the exchange's form is decided by its own rule alone.
    if (code.starts_with(kExchangePrefix) && length == kExchangePrefix.size() + kExchangeDigits) {
        const std::string_view tail = code.substr(kExchangePrefix.size());
        if (!BrClientNumberValue(tail, value)) return false;
        prefix = kExchangePrefix;
        number = tail;
        digits = kExchangeDigits;
        return true;
    }
    // A byte offset, not a character count: eight Cyrillic letters put it at 16 in UTF-8.
    const std::size_t split = Utf8Offset(code, kPrefixChars);
    std::string head = AnsiUpperCase(code.substr(0, split));
    int expected = 0;
    if (head == TorgClientParams.schetprefix && length == kPrefixChars + kParticipantDigits)
        expected = kParticipantDigits;
    else if (head == BrClientSysPrefix() && length == kPrefixChars + kSystemDigits)
        expected = kSystemDigits;
    else
        return false;
    // Digits are one byte each: a number of the right length in characters is one in bytes.
    const std::string_view tail = code.substr(split);
    // The outputs are filled only after this check, so a refused code leaves them empty.
    if (!BrClientNumberValue(tail, value)) return false;
    prefix = std::move(head);
    number = tail;
    digits = expected;
    return true;
}

bool BrClientParse(std::string_view code, std::string& prefix, std::string& number) {
    int digits = 0;
    return BrClientParseEx(code, prefix, number, digits);
}

bool BrClientFormat(std::string_view prefix, std::string_view number, std::string& code) {
    code.clear();
    const std::string trimmed = TrimEx(number);
    std::int32_t value = 0;
    if (Utf8Length(prefix) != kPrefixChars || !BrClientNumberValue(trimmed, value) || value <= 0) return false;
    int digits = 0;
    if (prefix == TorgClientParams.schetprefix)
        digits = kParticipantDigits;
    else if (prefix == BrClientSysPrefix())
        digits = kSystemDigits;
    else
        return false;
    char text[16];
    // The precision pads with zeros and cuts nothing: 42 with 5 digits gives 00042. A 32-bit value
    // has at most ten digits, so the buffer holds it.
    std::snprintf(text, sizeof text, "%.*d", digits, value);
    code = std::string(prefix) + text;
    return true;
}

void BrClientDisplay(std::string_view code, std::string& text) {
    text.clear();
    if (code == "*") {
        text = "(*)";
        return;
    }
    try {
        std::string prefix;
        // The number is parsed straight into text, its leading zeros kept.
        if (!BrClientParse(code, prefix, text)) text.clear();
    } catch (const std::exception&) {
        text = "*error*";
    }
}

bool BrClientNumberValue(std::string_view text, std::int32_t& value) {
    value = 0;
    if (text.empty()) return false;
    std::int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // Tested after each digit, so the 64-bit sum cannot overflow however long the text is:
        // 2147483647 passes, while 2147483648 is refused at its tenth digit. Leading zeros do not
        // count against the range.
        if (v > std::numeric_limits<std::int32_t>::max()) return false;
    }
    value = static_cast<std::int32_t>(v);
    return true;
}
