#pragma once
// Configuration values of the settings files and the rule lines beside them.
//
// A stored value is a text whose first character may be a tag: "!", "?" or "|" followed by the
// plain value, or "*" alone. An empty text is an empty value; any other text is the value
// enciphered with the configuration-value cipher, whose key derives from the program's full
// path, so that a value copied to another installation cannot be read there. In memory a
// value is its text and its tag: tag 0 for a value that was stored enciphered, '!' for one
// that could not be deciphered (the stored text stands).
//
// Rule lists in settings files hold comment lines and name=number lines that switch a key.

#include <cstdint>
#include <string>
#include <string_view>

class TSDS_CustomIniFile;

// A configuration value in memory.
struct T_CFG_CryptString {
    std::string text;
    char tag = 0;
};

// A key of a rule list: set by the first line that names it.
struct T_CFG_BooleanParam {
    std::string name;
    bool value = false;
    bool def = false;
    bool found = false;
    std::int32_t number = -1;
};

void cfg_value_decode(const std::string& stored, char& tag, std::string& text);
void cfg_value_decode_rec(const std::string& stored, T_CFG_CryptString& value);
// Reads the stored text (defaultValue when the key is absent) and decodes it.
void cfg_value_read(TSDS_CustomIniFile& ini, const std::string& section, const std::string& key, std::string& text,
                    char& tag, const std::string& defaultValue);

// Tag '*': the text as it is; '!' and '|': the tag and the text; any other tag: the text
// enciphered, as one line. Raises when a text cannot be enciphered, rather than store it empty.
void cfg_value_encode(const std::string& text, char tag, std::string& stored);
void cfg_value_encode_rec(const T_CFG_CryptString& value, std::string& stored);
void cfg_value_write(TSDS_CustomIniFile& ini, const std::string& section, const std::string& key, char tag,
                     const std::string& text);

// An empty line; after trimming a lone ';' or '#', or a line that begins with ';', "//" or '#'
// and a blank or control character. A line of blanks only is not a comment.
bool cfg_line_is_comment(std::string_view line);
// Name, value and default given, not found, number -1.
void cfg_key_init(T_CFG_BooleanParam& key, const std::string& name, bool def);
// Once the key is found, nothing more. Otherwise a line "name=..." naming the key (case
// ignored) finds it and a whole number after "=" sets it (not 0: true); answers found.
bool cfg_line_match_key(std::string_view line, T_CFG_BooleanParam& key);
// A whole number sets value (not 0: true) and answers true; any other text leaves it.
bool cfg_parse_boolean(std::string_view text, bool& value);
