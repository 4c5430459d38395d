#include "net/mxIPRules.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "foundation/DebugLog.h"
#include "foundation/IntText.h"
#include "foundation/SDSIniFiles.h"
#include "platform/TextCodec.h"
#include "foundation/mxStrings.h"
#include "net/sockets/svSockProcs.h"

namespace {

constexpr char32_t kEnDash = U'\u2013';
constexpr char32_t kEmDash = U'\u2014';

// Settings files are converted to UTF-8 when read, but rules also come from older tools that
// hand over the raw code page 1251 bytes: such a line is not valid UTF-8 and is converted here.
std::string AsUtf8(std::string_view line) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = pos;
        if (Utf8Next(line, pos) == U'\uFFFD' && line.substr(start, kReplacement.size()) != kReplacement)
            return Cp1251ToUtf8(line);
    }
    return std::string(line);
}

// The address with its first number as the most significant byte, so that addresses order as
// whole numbers (IPv4ToInt keeps the first number in the lowest byte).
std::optional<std::uint32_t> WholeAddress(std::string_view text) {
    std::uint32_t value = 0;
    if (!IPv4ToInt(text, value)) return std::nullopt;
    return (value & 0xFFu) << 24 | (value & 0xFF00u) << 8 | (value & 0xFF0000u) >> 8 | value >> 24;
}

// A mask a rule can use: a prefix length of 0 to 32 bits, or a dotted mask whose set bits all
// lead. Anything else cannot say which network the line means: clamping "-8" to 0 bits would
// turn a rule for one network into one for every address.
bool IsUsableMask(std::string_view mask) {
    if (const auto value = WholeAddress(mask)) {
        const std::uint32_t hostBits = ~*value;
        return (hostBits & (hostBits + 1)) == 0;
    }
    std::int32_t bits = 0;
    return TryStrToInt(mask, bits) && bits >= 0 && bits <= 32;
}

// "low-high" split at the leftmost "-", en dash or em dash into two addresses, low not above high.
bool ParseWholeRange(std::string_view text, std::string& low, std::string& high) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = Utf8Next(text, pos);
        if (c != U'-' && c != kEnDash && c != kEmDash) continue;
        const auto first = WholeAddress(text.substr(0, start));
        const auto last = WholeAddress(text.substr(pos));
        if (!first || !last || *first > *last) return false;
        low = NormalizeIPv4(text.substr(0, start));
        high = NormalizeIPv4(text.substr(pos));
        return true;
    }
    return false;
}

// Comment lines of rule sections: ";..." and "//...", a lone "#", and "#" followed by a blank
// (so that "#host" stays a line of its own). The line comes trimmed; an empty one is a comment.
bool IsCommentLine(std::string_view line) {
    if (line.empty()) return true;
    if (line.size() == 1) return line[0] == ';' || line[0] == '#';
    return line[0] == ';' || line.substr(0, 2) == "//" ||
           (line[0] == '#' && static_cast<unsigned char>(line[1]) <= ' ');
}

// Whether the line sets the key "Active"; a whole number after "=" sets value (not 0 = on),
// anything else leaves it.
bool MatchActiveLine(std::string_view line, bool& value) {
    std::string name, text;
    SplitAtChar(line, name, text, true, U'=');
    if (!SameText(name, "Active")) return false;
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) value = number != 0;
    return true;
}

}  // namespace

// ---- TmxIPRule ----------------------------------------------------------------------------

TmxIPRule::TmxIPRule(std::string_view line) {
    const std::string text = AsUtf8(line);
    const std::size_t separator = text.find_first_of("/\\|");
    std::string address = TrimEx(std::string_view(text).substr(0, separator));
    const std::string mask =
        separator == std::string::npos ? std::string() : TrimEx(std::string_view(text).substr(separator + 1));

    if (!address.empty()) {
        std::size_t pos = 0;
        const char32_t sign = Utf8Next(address, pos);
        const bool deny = sign == U'!' || sign == U'-' || sign == kEnDash || sign == kEmDash;
        if (deny || sign == U'+') {
            RulePrefix = address.substr(0, pos);
            RuleDeny = deny;
            address = TrimEx(std::string_view(address).substr(pos));
        }
    }

    if (separator != std::string::npos) {
        // A mask that cannot be used must not quietly narrow the rule to its bare address or
        // widen it to another network: the rule is left out, and the log says which line.
        if (!IsUsableMask(mask)) {
            RuleDeny = false;
            WriteLog(1, 1, "TmxIPRule: неверная маска \"" + mask + "\", правило \"" + text + "\" не действует",
                     "error");
            return;
        }
        RuleMask = mask;
        RuleHasMask = true;
    } else {
        RuleIsRange = ParseWholeRange(address, RangeLow, RangeHigh);
    }

    if (address == "*") {
        // Copied from the address (which is "*"): GCC 12's -O2 restrict check misreads the
        // assignment of the literal to a member string.
        RuleText = address;
        RuleAny = true;
        RuleValid = true;
    } else if (RuleIsRange) {
        RuleText = RangeLow + "-" + RangeHigh;
        RuleValid = true;
    } else {
        RuleAddress = NormalizeIPv4(address);
        RuleValid = !RuleAddress.empty();
        if (RuleValid)
            RuleText = RuleHasMask ? RuleAddress + "/" + RuleMask : RuleAddress;
        else
            RuleDeny = false;
    }
    if (!RuleText.empty() && RuleDeny) RuleText = RulePrefix + RuleText;
}

bool TmxIPRule::Matches(std::string_view address) const {
    if (!RuleValid) return false;
    if (RuleAny) return true;
    if (RuleHasMask) {
        std::string masked, ruleMasked;
        return ApplyIPv4Mask(address, RuleMask, masked) && ApplyIPv4Mask(RuleAddress, RuleMask, ruleMasked) &&
               masked == ruleMasked;
    }
    if (RuleIsRange) {
        const auto value = WholeAddress(address);
        return value && *value >= *WholeAddress(RangeLow) && *value <= *WholeAddress(RangeHigh);
    }
    const std::string normal = NormalizeIPv4(address);
    return !normal.empty() && normal == RuleAddress;
}

// ---- TmxIPRules ---------------------------------------------------------------------------

void TmxIPRules::Clear() {
    std::lock_guard guard(lock_);
    active_ = false;
    rules_.clear();
    lines_.clear();
}

TmxIPRule TmxIPRules::Add(std::string_view line) {
    auto rule = std::make_unique<TmxIPRule>(line);
    TmxIPRule copy = *rule;
    std::lock_guard guard(lock_);
    rules_.push_back(std::move(rule));
    return copy;
}

bool TmxIPRules::LoadFromIni(TSDS_CustomIniFile* ini, const std::string& section) {
    if (!ini || !ini->SectionExists(section)) {
        Clear();
        return false;
    }
    TStrArray lines;
    ini->GetSectionLines(section, lines);
    LoadFromSectionLines(lines);
    return true;
}

void TmxIPRules::LoadFromSectionLines(const TStrArray& lines) {
    std::lock_guard guard(lock_);
    active_ = false;
    rules_.clear();
    lines_.clear();

    bool activeFound = false;
    bool active = false;
    std::size_t activeAt = 0;
    for (const std::string& raw : lines) {
        const std::string line = TrimEx(AsUtf8(raw));
        if (IsCommentLine(line)) {
            lines_.push_back({raw, -1});
        } else if (!activeFound && MatchActiveLine(line, active)) {
            activeFound = true;
            activeAt = lines_.size();
            lines_.push_back({active ? "Active=1" : "Active=0", -1});
        } else {
            rules_.push_back(std::make_unique<TmxIPRule>(line));
            lines_.push_back({raw, static_cast<int>(rules_.size()) - 1});
        }
    }

    if (!activeFound) {
        lines_.insert(lines_.begin(), {"Active=0", -1});
    } else if (activeAt > 0) {
        TmxIPRuleLine activeLine = lines_[activeAt];
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(activeAt));
        lines_.insert(lines_.begin(), std::move(activeLine));
    }
    active_ = activeFound && active;
}

bool TmxIPRules::IsDenied(std::string_view address) const {
    std::lock_guard guard(lock_);
    if (!active_) return false;
    for (const auto& rule : rules_)
        if (rule->Matches(address)) return rule->RuleDeny;
    return false;
}

bool TmxIPRules::RulesActive() const {
    std::lock_guard guard(lock_);
    return active_;
}

int TmxIPRules::Count() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(rules_.size());
}

TmxIPRule TmxIPRules::Rule(int index) const {
    std::lock_guard guard(lock_);
    if (index < 0 || index >= static_cast<int>(rules_.size())) return TmxIPRule(std::string_view());
    return *rules_[static_cast<std::size_t>(index)];
}

std::vector<TmxIPRuleLine> TmxIPRules::Lines() const {
    std::lock_guard guard(lock_);
    return lines_;
}
