#pragma once
// Access rules for callers' IPv4 addresses, kept as one section of a settings file: an ordered
// list of rules (an address, an address with a mask, a range or "*", each optionally marked as
// a deny rule) and a switch "Active". The first rule that matches an address decides whether
// the caller is refused.
//
// Rule lines (blanks around the parts are ignored):
//   [sign] *                       any address
//   [sign] a.b.c.d - e.f.g.h       a range of whole addresses, bounds included
//   [sign] a.b.c.d [/|\|| mask]    one address, or a network when a mask follows; the mask is
//                                  a dotted mask whose set bits all lead, or a prefix length of
//                                  0 to 32 bits; a line with any other mask is an invalid rule
//                                  and is logged
// The sign "+" allows (the default); "!", "-" and the en and em dashes deny. The dashes may
// arrive as UTF-8 or as code page 1251 bytes (0x96, 0x97), and may also join a range's bounds.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/mxTypes.h"

class TSDS_CustomIniFile;

class TmxIPRule {
public:
    // Parses one rule line; a line it does not understand gives an invalid rule, which
    // never matches.
    explicit TmxIPRule(std::string_view line);

    // Whether the rule covers the address (a dotted IPv4 text).
    bool Matches(std::string_view address) const;

    std::string RuleText;     // display form: sign (when denying), then the rule; empty when invalid
    std::string RulePrefix;   // the sign taken off the line, in UTF-8
    std::string RuleAddress;  // the address in the form "%u.%u.%u.%u"
    std::string RuleMask;     // the mask text after the separator
    std::string RangeLow;     // bounds of a range, normalised
    std::string RangeHigh;
    bool RuleValid = false;
    bool RuleAny = false;
    bool RuleDeny = false;
    bool RuleHasMask = false;
    bool RuleIsRange = false;
};

// One kept line of the section; Rule is the index of the rule made from it, -1 for the
// "Active" line and for comments.
struct TmxIPRuleLine {
    std::string Text;
    int Rule = -1;
};

class TmxIPRules {
public:
    TmxIPRules() = default;
    TmxIPRules(const TmxIPRules&) = delete;
    TmxIPRules& operator=(const TmxIPRules&) = delete;

    // Switches the list off and forgets the rules and the kept lines.
    void Clear();
    // Appends a rule made from line (invalid ones too) and answers a copy of it.
    TmxIPRule Add(std::string_view line);
    // Replaces the rules by those of a section of the settings file: false (and an empty, inactive
    // list) when there is no file or no such section. The kept lines then begin with "Active=0"
    // or "Active=1", comments keep their places, and every other line is a rule.
    bool LoadFromIni(TSDS_CustomIniFile* ini, const std::string& section);
    // True when the list is active and the first rule that matches the address denies it.
    bool IsDenied(std::string_view address) const;

    bool RulesActive() const;
    int Count() const;
    // A copy of the rule at index (an invalid empty rule for an index out of range).
    TmxIPRule Rule(int index) const;
    // A copy of the kept lines.
    std::vector<TmxIPRuleLine> Lines() const;

private:
    void LoadFromSectionLines(const TStrArray& lines);

    // The server's accept thread asks IsDenied while the user-interface thread may reload.
    mutable std::mutex lock_;
    bool active_ = false;
    std::vector<std::unique_ptr<TmxIPRule>> rules_;
    std::vector<TmxIPRuleLine> lines_;
};
