/*
 * Feeds rule lines to TmxIPRule and whole settings sections to TmxIPRules and checks which
 * addresses are denied. A rule parses its line once, on construction, and shows in its fields what
 * it understood. The list takes its rules from one section in the order of the lines, and IsDenied
 * goes by the first valid rule that matches. An address is allowed when the list is off or no rule
 * matches it. Loading replaces the former content, even when it fails, so the tests also check
 * that nothing old goes on deciding.
 */
#include "net/mxIPRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/LogRecorder.h"
#include "foundation/SDSIniFiles.h"
#include "tests/support/TestSupport.h"

namespace {

// Loads rules from the section "IPRules" of a settings file holding the given lines.
bool Load(TmxIPRules& rules, const TStrArray& lines) {
    TSDS_MemIniFile ini("");
    // The section stands between two others. Reading past its end would pick up the "!*" of
    // [Other] and deny addresses that the cases expect to be allowed.
    TStrArray text{"[Main]", "Key=1", "[IPRules]"};
    text.insert(text.end(), lines.begin(), lines.end());
    text.push_back("[Other]");
    text.push_back("!*");
    ini.SetStrings(text);
    return rules.LoadFromIni(&ini, "IPRules");
}

// One section and the answers expected from it. Several addresses are asked of the same list, so
// that both sides of a bound can be checked.
struct DenyCase {
    const char* name;
    TStrArray lines;
    std::vector<std::pair<const char*, bool>> addresses;  // address, denied
};

// The brackets make empty lines and outer blanks visible in a failure message.
std::string Join(const TStrArray& lines) {
    std::string text;
    for (const auto& line : lines) text += "[" + line + "]";
    return text;
}

TEST(IPRulesTest, SectionDecidesByFirstMatchingRule) {
    const std::vector<DenyCase> cases = {
        {"no Active line: list is off", {"!*"}, {{"10.0.0.1", false}}},
        {"Active=0: list is off", {"Active=0", "!*"}, {{"10.0.0.1", false}}},
        {"deny one, then allow all", {"Active=1", "!10.0.0.5", "*"}, {{"10.0.0.5", true}, {"10.0.0.6", false}}},
        {"allow a network, then deny all",
         {"Active=1", "10.0.0.0/24", "!*"},
         {{"10.0.0.77", false}, {"10.0.1.1", true}}},
        {"dotted mask acts like 24 bits",
         {"Active=1", "10.0.0.0/255.255.255.0", "!*"},
         {{"10.0.0.77", false}, {"10.0.1.1", true}}},
        {"deny range with a minus sign",
         {"Active=1", "-192.168.1.10-192.168.1.20"},
         {{"192.168.1.15", true},
          {"192.168.1.10", true},
          {"192.168.1.20", true},
          {"192.168.1.21", false},
          {"192.168.1.9", false}}},
        {"bounds in the wrong order are no range and no address",
         {"Active=1", "!192.168.1.20-192.168.1.10"},
         {{"192.168.1.15", false}, {"192.168.1.20", false}, {"192.168.1.10", false}}},
        {"unparsable line never denies", {"Active=1", "!abc"}, {{"10.0.0.1", false}, {"abc", false}}},
        {"unparsable line is skipped over", {"Active=1", "abc", "!*"}, {{"10.0.0.1", true}}},
        {"first match decides",
         {"Active=1", "10.0.0.5", "!10.0.0.0/8"},
         {{"10.0.0.5", false}, {"10.0.0.6", true}, {"11.0.0.1", false}}},
        {"no rule matches: allowed", {"Active=1", "!10.0.0.5"}, {{"10.0.0.6", false}}},
        {"ranges compare whole addresses",
         {"Active=1", "!10.0.0.10-10.0.1.20"},
         {{"10.0.0.50", true}, {"10.0.1.5", true}, {"10.0.0.255", true}, {"10.0.0.9", false}, {"10.0.1.21", false}}},
        {"a range whose last number falls is still a range",
         {"Active=1", "!10.0.0.200-10.0.1.5"},
         {{"10.0.0.255", true}, {"10.0.1.0", true}, {"10.0.1.6", false}, {"10.0.0.199", false}}},
        {"20-bit mask is a prefix",
         {"Active=1", "!172.16.0.0/20"},
         {{"172.16.15.255", true}, {"172.16.0.1", true}, {"172.16.16.0", false}, {"172.17.0.1", false}}},
        {"12-bit mask is a prefix",
         {"Active=1", "!172.16.0.0/12"},
         {{"172.31.255.255", true}, {"172.32.0.0", false}, {"172.15.255.255", false}}},
        {"mask of 0 bits covers everything", {"Active=1", "!1.2.3.4/0"}, {{"200.1.1.1", true}}},
        {"mask of 32 bits is the address", {"Active=1", "!1.2.3.4/32"}, {{"1.2.3.4", true}, {"1.2.3.5", false}}},
        {"backslash and bar separate the mask too",
         {"Active=1", "!10.1.2.0\\24", "!10.1.3.0|24"},
         {{"10.1.2.9", true}, {"10.1.3.9", true}, {"10.1.4.9", false}}},
        {"unreadable mask makes the rule invalid, not a single address",
         {"Active=1", "!10.0.0.5/abc"},
         {{"10.0.0.5", false}}},
        {"negative prefix is no rule for every address",
         {"Active=1", "!10.0.0.0/-8", "!*"},
         {{"10.0.0.1", true}, {"200.1.1.1", true}}},
        {"negative prefix denies nothing on its own", {"Active=1", "!10.0.0.0/-8"}, {{"200.1.1.1", false}}},
        {"overlong prefix is no single address", {"Active=1", "!10.0.0.5/99"}, {{"10.0.0.5", false}}},
        {"dotted mask with a hole is no network", {"Active=1", "!10.0.0.0/255.0.255.0"}, {{"10.1.0.1", false}}},
        {"comments are no rules", {"Active=1", "; !*", "# !*", "// !*", "#", ";", ""}, {{"10.0.0.1", false}}},
        {"blanks around the parts are ignored",
         {"  Active = 1  ", "  !  10.0.0.5 / 32 ", " ! 10.0.1.1 - 10.0.1.9 "},
         {{"10.0.0.5", true}, {"10.0.1.3", true}, {"10.0.0.6", false}}},
        {"plus sign allows", {"Active=1", "+10.0.0.5", "!*"}, {{"10.0.0.5", false}, {"10.0.0.6", true}}},
        {"Active is found without regard to case", {"aCtIvE=1", "!*"}, {{"10.0.0.1", true}}},
        {"Active that is no number leaves the list off", {"Active=yes", "!*"}, {{"10.0.0.1", false}}},
        {"Active after the rules still switches the list on", {"!*", "Active=1"}, {{"10.0.0.1", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + Join(c.lines));
        TmxIPRules rules;
        // Loading succeeds as soon as the section exists, also when the list is off or a line is
        // no valid rule.
        ASSERT_TRUE(Load(rules, c.lines));
        for (const auto& [address, denied] : c.addresses) EXPECT_EQ(rules.IsDenied(address), denied) << address;
    }
}

// In code page 1251 the bytes 0x96 and 0x97 are the en dash and the em dash. Neither can begin a
// UTF-8 character, so a line that starts with one can be told from UTF-8 text. The literals are
// split after the byte because a hex escape would swallow the digits that follow.
TEST(IPRulesTest, DashSignsDenyInUtf8AndCp1251) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // line, prefix as kept (UTF-8)
        {"\u201310.0.0.5", "\u2013"},
        {"\u201410.0.0.5", "\u2014"},
        {"\x96"
         "10.0.0.5",
         "\u2013"},
        {"\x97"
         "10.0.0.5",
         "\u2014"},
        {"!10.0.0.5", "!"},
        {"-10.0.0.5", "-"},
    };
    for (const auto& [line, prefix] : cases) {
        SCOPED_TRACE(line);
        const TmxIPRule rule(line);
        EXPECT_TRUE(rule.RuleValid);
        EXPECT_TRUE(rule.RuleDeny);
        // Whichever encoding the line came in, the prefix is kept as UTF-8, and RuleText is built
        // with it.
        EXPECT_EQ(rule.RulePrefix, prefix);
        EXPECT_EQ(rule.RuleText, prefix + "10.0.0.5");

        TmxIPRules rules;
        Load(rules, {"Active=1", line});
        EXPECT_TRUE(rules.IsDenied("10.0.0.5"));
        // The rule names one address; its neighbour matches nothing and is therefore allowed.
        EXPECT_FALSE(rules.IsDenied("10.0.0.6"));
    }
}

// The same dashes serve as deny sign and as range joint, and their place decides. In the last line
// the leading 0x97 denies, while the 0x96 between the addresses joins the bounds and must not end
// up in either of them.
TEST(IPRulesTest, DashesJoinRangeBoundsInUtf8AndCp1251) {
    for (const std::string line : {"10.0.0.1\u201310.0.0.9", "10.0.0.1\u201410.0.0.9",
                                   "10.0.0.1\x96"
                                   "10.0.0.9",
                                   "10.0.0.1\x97"
                                   "10.0.0.9",
                                   "\x97"
                                   "10.0.0.1\x96"
                                   "10.0.0.9"}) {
        SCOPED_TRACE(line);
        const TmxIPRule rule(line);
        EXPECT_TRUE(rule.RuleIsRange);
        EXPECT_EQ(rule.RangeLow, "10.0.0.1");
        EXPECT_EQ(rule.RangeHigh, "10.0.0.9");
        EXPECT_TRUE(rule.Matches("10.0.0.5"));
        EXPECT_FALSE(rule.Matches("10.0.0.10"));
    }
}

TEST(IPRulesTest, RuleFieldsShowWhatWasUnderstood) {
    struct Case {
        const char* line;
        bool valid, deny, any, mask, range;
        const char* text;
    };
    const Case cases[] = {
        {"*", true, false, true, false, false, "*"},
        {"!*", true, true, true, false, false, "!*"},
        {"+ 010.000.000.005", true, false, false, false, false, "10.0.0.5"},
        {"!10.0.0.0 / 24", true, true, false, true, false, "!10.0.0.0/24"},
        {"10.0.0.0/255.255.0.0", true, false, false, true, false, "10.0.0.0/255.255.0.0"},
        {"-192.168.1.10-192.168.1.20", true, true, false, false, true, "-192.168.1.10-192.168.1.20"},
        {"192.168.1.20-192.168.1.10", false, false, false, false, false, ""},
        {"!abc", false, false, false, false, false, ""},
        {"10.0.0.256", false, false, false, false, false, ""},
        {"", false, false, false, false, false, ""},
        {"!", false, false, false, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const TmxIPRule rule(c.line);
        EXPECT_EQ(rule.RuleValid, c.valid);
        EXPECT_EQ(rule.RuleDeny, c.deny);
        EXPECT_EQ(rule.RuleAny, c.any);
        EXPECT_EQ(rule.RuleHasMask, c.mask);
        EXPECT_EQ(rule.RuleIsRange, c.range);
        EXPECT_EQ(rule.RuleText, c.text);
    }
}

// A mask says which network the rule means only as a prefix of 0 to 32 bits or a dotted mask
// whose set bits all lead; any other makes the rule invalid and is logged with its line.
TEST(IPRulesTest, OnlyUsableMasksMakeARule) {
    struct Case {
        const char* mask;
        bool valid;
    };
    const Case cases[] = {
        {"-8", false},
        {"33", false},
        {"99", false},
        {"255.0.255.0", false},
        {"abc", false},
        {"", false},
        {"255.255.255.1", false},
        {"0.255.255.255", false},
        {"2147483648", false},
        {"0", true},
        {"32", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"255.255.240.0", true},
        {"128.0.0.0", true},
    };
    for (const auto& c : cases) {
        const std::string line = std::string("!10.1.2.3/") + c.mask;
        SCOPED_TRACE(line);
        // The recorder has to exist before the rule, because the constructor itself logs the bad
        // mask.
        LogLines log;
        const TmxIPRule rule(line);
        EXPECT_EQ(rule.RuleValid, c.valid);
        // Each line begins with the deny sign, so the deny flag follows validity.
        EXPECT_EQ(rule.RuleDeny, c.valid);
        EXPECT_EQ(rule.RuleHasMask, c.valid);
        EXPECT_EQ(rule.Matches("10.1.2.3"), c.valid);
        EXPECT_EQ(rule.RuleText, c.valid ? line : "");
        // The message quotes the mask and the line as they were given, an empty mask as empty
        // quotes. It comes once for a refused mask and not at all for a usable one.
        EXPECT_EQ(log.Count(std::string("error|TmxIPRule: неверная маска \"") + c.mask + "\", правило \"" + line +
                            "\" не действует"),
                  c.valid ? 0 : 1)
            << log.Dump();
    }
}

TEST(IPRulesTest, KeptLinesBeginWithTheActiveLine) {
    struct Case {
        TStrArray lines;
        std::vector<std::string> kept;
        // -1 marks a line that holds no rule, such as the Active line, a comment or an empty line.
        std::vector<int> rules;  // rule index per kept line
    };
    // The Active line is moved to the front and written anew as 0 or 1: " Active = 7 " becomes
    // "Active=1", and a missing or unreadable one gives "Active=0". The other lines keep their
    // order and text. "abc" still takes rule index 1, since an invalid line occupies a place in
    // the list.
    const Case cases[] = {
        {{"!*"}, {"Active=0", "!*"}, {-1, 0}},
        {{"; note", "10.0.0.1", " Active = 7 ", "abc"}, {"Active=1", "; note", "10.0.0.1", "abc"}, {-1, -1, 0, 1}},
        {{"Active=0", "10.0.0.1"}, {"Active=0", "10.0.0.1"}, {-1, 0}},
        {{"Active=yes"}, {"Active=0"}, {-1}},
        {{"", "; only a comment"}, {"Active=0", "", "; only a comment"}, {-1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Join(c.lines));
        TmxIPRules rules;
        Load(rules, c.lines);
        const auto kept = rules.Lines();
        // The sizes must agree before the loop, which indexes the expected texts and rule numbers
        // by the kept lines.
        ASSERT_EQ(kept.size(), c.kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].Text, c.kept[i]);
            EXPECT_EQ(kept[i].Rule, c.rules[i]);
        }
    }
}

TEST(IPRulesTest, ReloadAndClearForgetTheOldRules) {
    TmxIPRules rules;
    Load(rules, {"Active=1", "!*", "abc"});
    EXPECT_TRUE(rules.RulesActive());
    // The invalid "abc" is counted too, and can be reached as rule 1.
    EXPECT_EQ(rules.Count(), 2);
    EXPECT_FALSE(rules.Rule(1).RuleValid);
    EXPECT_TRUE(rules.IsDenied("10.0.0.1"));

    Load(rules, {"Active=1", "10.0.0.1"});
    EXPECT_EQ(rules.Count(), 1);
    // Had the second load appended to the first, the old "!*" would still come first and deny this
    // address.
    EXPECT_FALSE(rules.IsDenied("10.0.0.1"));

    rules.Clear();
    EXPECT_FALSE(rules.RulesActive());
    EXPECT_EQ(rules.Count(), 0);
    EXPECT_TRUE(rules.Lines().empty());
    // An index beyond the list yields an invalid rule; callers of Rule can tell it by RuleValid.
    EXPECT_FALSE(rules.Rule(0).RuleValid);
}

TEST(IPRulesTest, MissingSectionOrFileGivesAnEmptyInactiveList) {
    TmxIPRules rules;
    // The list is filled first, so that the failed load has something to forget.
    Load(rules, {"Active=1", "!*"});
    TSDS_MemIniFile ini("");
    ini.SetStrings({"[Main]", "Key=1"});
    EXPECT_FALSE(rules.LoadFromIni(&ini, "IPRules"));
    EXPECT_FALSE(rules.RulesActive());
    EXPECT_EQ(rules.Count(), 0);
    EXPECT_TRUE(rules.Lines().empty());
    // A failed load leaves the list off, and a list that is off denies nobody.
    EXPECT_FALSE(rules.IsDenied("10.0.0.1"));

    // Filled again, because the load above has already emptied the list and the null case would
    // otherwise prove nothing.
    Load(rules, {"Active=1", "!*"});
    EXPECT_FALSE(rules.LoadFromIni(nullptr, "IPRules"));
    EXPECT_FALSE(rules.IsDenied("10.0.0.1"));
}

TEST(IPRulesTest, RulesFromASettingsFileOnDisk) {
    // The file is in code page 1251, as settings files are: an en dash (0x96) denies and an em
    // dash (0x97) joins a range.
    testsupport::TempDir dir;
    const std::string path = dir.file("TORG.INI");
    testsupport::WriteBytes(path,
                            "[Main]\r\nKey=1\r\n\r\n"
                            "[IPRules]\r\n; \xEF\xF0\xE0\xE2\xE8\xEB\xE0\r\n"
                            "\x96 10.0.0.5\r\n"
                            "\x96 192.168.1.10 \x97 192.168.1.20\r\n"
                            "Active = 1\r\n"
                            "*\r\n");
    TSDS_MemIniFile ini(path);
    TmxIPRules rules;
    // The file spells the section "[IPRules]"; its name is found without regard to case.
    ASSERT_TRUE(rules.LoadFromIni(&ini, "iprules"));
    EXPECT_TRUE(rules.RulesActive());
    EXPECT_TRUE(rules.IsDenied("10.0.0.5"));
    EXPECT_TRUE(rules.IsDenied("192.168.1.15"));
    EXPECT_FALSE(rules.IsDenied("192.168.1.21"));
    // No deny rule covers this address, so the closing "*" allows it.
    EXPECT_FALSE(rules.IsDenied("10.0.0.6"));
    EXPECT_EQ(rules.Rule(0).RuleText, "\u201310.0.0.5");
    const auto kept = rules.Lines();
    // The Active line, the comment, two deny rules and the "*". The blank line before the section
    // header belongs to [Main].
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_EQ(kept[0].Text, "Active=1");
    // The comment's bytes were code page 1251 in the file and are kept as UTF-8.
    EXPECT_EQ(kept[1].Text, "; \u043F\u0440\u0430\u0432\u0438\u043B\u0430");
}

TEST(IPRulesTest, AddedRulesTakePartOnceTheListIsActive) {
    TmxIPRules rules;
    // Add parses the line at once and gives back the resulting rule, even while the list is off.
    EXPECT_TRUE(rules.Add("!10.0.0.0/8").RuleDeny);
    EXPECT_FALSE(rules.IsDenied("10.1.2.3"));  // a cleared list is off
    Load(rules, {"Active=1"});
    // The load has replaced the list, so the rule must be added again.
    rules.Add("!10.0.0.0/8");
    EXPECT_TRUE(rules.IsDenied("10.1.2.3"));
    EXPECT_FALSE(rules.IsDenied("11.1.2.3"));
}

}  // namespace
