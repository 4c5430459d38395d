// Rule sections come from settings files that people edit by hand: the parser must take any
// bytes, and what it accepts must be consistent with what it then matches.
#include "foundation/IntText.h"
#include "foundation/SDSIniFiles.h"
#include "net/mxIPRules.h"
#include "net/sockets/svSockProcs.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// A prefix of 0 to 32 bits or a dotted mask whose set bits all lead: a rule with any other
// mask would name no network.
bool UsableMask(const std::string& mask) {
    std::uint32_t value = 0;
    if (IPv4ToInt(mask, value)) {
        const std::uint32_t hostBits = ~__builtin_bswap32(value);
        return (hostBits & (hostBits + 1)) == 0;
    }
    std::int32_t bits = 0;
    return TryStrToInt(mask, bits) && bits >= 0 && bits <= 32;
}

void CheckRule(const TmxIPRule& rule) {
    if (!rule.RuleValid) {
        Require(rule.RuleText.empty() && !rule.RuleDeny);
        Require(!rule.Matches("0.0.0.0") && !rule.Matches("255.255.255.255"));
        return;
    }
    Require(!rule.RuleText.empty());
    if (rule.RuleAny)
        Require(rule.Matches("1.2.3.4"));
    else if (rule.RuleIsRange)
        Require(rule.Matches(rule.RangeLow) && rule.Matches(rule.RangeHigh));
    else
        Require(IsIPv4(rule.RuleAddress) && rule.Matches(rule.RuleAddress) &&
                (!rule.RuleHasMask || UsableMask(rule.RuleMask)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    TStrArray lines;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = input.find('\n', start);
        lines.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    for (const auto& line : lines) CheckRule(TmxIPRule(line));

    TSDS_MemIniFile ini("");
    TStrArray text{"[IPRules]"};
    text.insert(text.end(), lines.begin(), lines.end());
    ini.SetStrings(text);
    TmxIPRules rules;
    if (!rules.LoadFromIni(&ini, "IPRules")) {
        Require(rules.Lines().empty() && !rules.RulesActive());
        return 0;
    }
    const auto kept = rules.Lines();
    Require(!kept.empty() && (kept[0].Text == "Active=0" || kept[0].Text == "Active=1"));
    Require(kept[0].Text == (rules.RulesActive() ? "Active=1" : "Active=0"));
    for (const auto& line : kept) Require(line.Rule < rules.Count());
    for (const auto& line : lines) (void)rules.IsDenied(line);
    (void)rules.IsDenied("10.0.0.1");
    return 0;
}
