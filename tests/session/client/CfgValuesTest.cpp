// Configuration values: the tags, the cipher (bound to the program's path), reading and writing
// through a settings file, comment lines and the switch keys of rule lists.

#include "session/client/cfg_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/SDSIniFiles.h"
#include "foundation/StartParams.h"

namespace {

// Checks how a configuration value turns from its stored form into a tag and a text and back, and
// how comment lines and switch keys of rule lists are recognised. Decode and Encode wrap the calls
// under test so that a result can be compared in one expression. A leading tag character marks a
// value stored plain; other non-empty text is taken as enciphered, and stands as it is when it
// can't be deciphered. The cipher depends on the program path, which is shared by the whole
// process, so a test that changes it has to put it back.
struct Decoded {
    char tag;
    std::string text;
};

Decoded Decode(const std::string& stored) {
    // Neither 'x' is an expected result, so an output that the decoder left unwritten would fail
    // the comparison, even for the empty value.
    Decoded d{'x', "x"};
    cfg_value_decode(stored, d.tag, d.text);
    return d;
}

std::string Encode(const std::string& text, char tag) {
    std::string stored;
    cfg_value_encode(text, tag, stored);
    return stored;
}

TEST(CfgValuesTest, TaggedValuesAreStoredPlain) {
    struct Case {
        const char* stored;
        char tag;
        const char* text;
    };
    // A lone "*" is tag and text at once and keeps its star, whereas the other tags are cut off:
    // "|abc" gives "abc" and "|" gives an empty text.
    for (const Case& c : {Case{"|abc", '|', "abc"}, Case{"?abc", '?', "abc"}, Case{"!abc", '!', "abc"},
                          Case{"*", '*', "*"}, Case{"", 0, ""}, Case{"|", '|', ""}}) {
        const Decoded d = Decode(c.stored);
        EXPECT_EQ(d.tag, c.tag) << c.stored;
        EXPECT_EQ(d.text, c.text) << c.stored;
    }
    EXPECT_EQ(Encode("abc", '|'), "|abc");
    EXPECT_EQ(Encode("abc", '!'), "!abc");
    EXPECT_EQ(Encode("anything", '*'), "anything");
}

TEST(CfgValuesTest, OtherTagsAreEnciphered) {
    // '?' is understood when read but not written: a value encoded with it is enciphered like one
    // with 'z', and comes back with tag 0.
    for (char tag : {'\0', '?', 'z'}) {
        const std::string stored = Encode("пароль: secret", tag);
        ASSERT_FALSE(stored.empty());
        // The settings file holds one value per line, so a line break in the stored form would cut
        // the value short.
        EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(stored.find("secret"), std::string::npos);
        const Decoded d = Decode(stored);
        EXPECT_EQ(d.tag, 0);
        EXPECT_EQ(d.text, "пароль: secret");
    }
    // Random bytes before the text: the same value is stored differently every time.
    EXPECT_NE(Encode("same", 0), Encode("same", 0));
}

TEST(CfgValuesTest, AnUndecipherableValueStandsAsStored) {
    const Decoded d = Decode("plain");
    EXPECT_EQ(d.tag, '!');
    EXPECT_EQ(d.text, "plain");
    EXPECT_EQ(Encode(d.text, d.tag), "!plain");
}

TEST(CfgValuesTest, TheCipherIsBoundToTheProgramPath) {
    const std::string saved = ProgramPath();
    SetProgramPath("/opt/torg/first/torgclient");
    const std::string stored = Encode("секрет", 0);
    EXPECT_EQ(Decode(stored).text, "секрет");
    SetProgramPath("/opt/torg/second/torgclient");
    const Decoded elsewhere = Decode(stored);
    // Restored before the checks, so that later tests in this process encipher under the usual
    // path whatever the outcome here.
    SetProgramPath(saved);
    // The stored form carries no check of its own: under the wrong key the padding still comes
    // out right about once in 256 values and yields bytes that are not the secret.
    EXPECT_NE(elsewhere.text, "секрет");
    if (elsewhere.tag == '!') {
        EXPECT_EQ(elsewhere.text, stored);
    }
}

TEST(CfgValuesTest, ReadAndWriteThroughTheSettingsFile) {
    TSDS_MemIniFile ini("");
    cfg_value_write(ini, "DEPO", "http_proxy_passphrase", 0, "тайна");
    cfg_value_write(ini, "DEPO", "user", '|', "trader");
    EXPECT_EQ(ini.ReadString("DEPO", "user", ""), "|trader");
    EXPECT_NE(ini.ReadString("DEPO", "http_proxy_passphrase", ""), "тайна");

    std::string text;
    char tag = 'x';
    cfg_value_read(ini, "DEPO", "http_proxy_passphrase", text, tag, "");
    EXPECT_EQ(text, "тайна");
    EXPECT_EQ(tag, 0);
    // The default is decoded like a stored value: "?default" yields the tag '?' and the text
    // "default".
    cfg_value_read(ini, "DEPO", "missing", text, tag, "?default");
    EXPECT_EQ(text, "default");
    EXPECT_EQ(tag, '?');

    T_CFG_CryptString value;
    cfg_value_decode_rec(ini.ReadString("DEPO", "user", ""), value);
    EXPECT_EQ(value.text, "trader");
    EXPECT_EQ(value.tag, '|');
    std::string stored;
    cfg_value_encode_rec(value, stored);
    EXPECT_EQ(stored, "|trader");
}

TEST(CfgValuesTest, CommentLines) {
    struct Case {
        const char* line;
        bool comment;
    };
    const std::vector<Case> cases{
        {"", true},       {"   ", false},          {";", true},    {"#", true},
        {"//", true},     {"# a comment", true},   {"#\tx", true}, {"#host", false},
        {"; note", true}, {"  // indented", true}, {"/x", false},  {"Active=1", false},
        {"x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(cfg_line_is_comment(c.line), c.comment) << "[" << c.line << "]";
}

TEST(CfgValuesTest, SwitchKeysOfRuleLists) {
    T_CFG_BooleanParam key;
    cfg_key_init(key, "active", false);
    EXPECT_FALSE(key.found);
    EXPECT_EQ(key.number, -1);
    EXPECT_FALSE(cfg_line_match_key("Other=1", key));
    EXPECT_TRUE(cfg_line_match_key("Active=1", key));
    EXPECT_TRUE(key.value);
    // Found once: later lines change nothing.
    EXPECT_TRUE(cfg_line_match_key("Active=0", key));
    EXPECT_TRUE(key.value);

    T_CFG_BooleanParam yes;
    cfg_key_init(yes, "Active", true);
    EXPECT_TRUE(cfg_line_match_key("ACTIVE=yes", yes));
    EXPECT_TRUE(yes.found);
    EXPECT_TRUE(yes.value);
    EXPECT_TRUE(yes.def);

    T_CFG_BooleanParam off;
    cfg_key_init(off, "Активно", true);
    // Blanks around the key and the value are ignored, and letter case is folded for Cyrillic too.
    EXPECT_TRUE(cfg_line_match_key(" активно = 0 ", off));
    EXPECT_FALSE(off.value);

    bool b = true;
    // A word is refused and leaves b as it was, so the caller's default survives; "0" gives false
    // and a non-zero number such as -7 gives true.
    EXPECT_FALSE(cfg_parse_boolean("да", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(cfg_parse_boolean("0", b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(cfg_parse_boolean("-7", b));
    EXPECT_TRUE(b);
}

}  // namespace
