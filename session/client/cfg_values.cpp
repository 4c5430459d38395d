#include "session/client/cfg_values.h"

#include <mutex>
#include <stdexcept>

#include "crypto/mxCompress.h"
#include "foundation/IntText.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/StartParams.h"
#include "platform/TextCodec.h"
#include "foundation/mxStrings.h"

namespace {

// The key material kept in the program; changing any of it makes every stored value unreadable.
constexpr const char* kKeyPrefix = "TorgCfg";
constexpr const char* kKeyConstant1 = "{5B2E8C14-7A3F-4D61-9E0B-2C7F1A9D4E36}";
constexpr const char* kKeyConstant2 = "{C81D3F07-46B2-4E9A-A5D3-0F6E2B7C9184}";
// Values carry this many random bytes before the text, so that equal texts are stored unlike.
constexpr int kValueSalt = 16;
constexpr bool kIvFlag = false;

// The cipher's key, built once per program path: the prefix and the upper-cased path encipher
// the second constant, which enciphers the first.
std::string CipherKey() {
    static std::mutex lock;  // settings may be read from several threads; the key is built once
    static std::string keyPath;
    static std::string key;
    const std::string path = ProgramPath();
    std::lock_guard guard(lock);
    if (key.empty() || keyPath != path) {
        const std::string inner = StrEncrypt3DES(kKeyConstant2, kKeyPrefix + AnsiUpperCase(path), 0, kIvFlag, true);
        key = StrEncrypt3DES(kKeyConstant1, inner, 0, kIvFlag, true);
        keyPath = path;
    }
    return key;
}

bool IsPlainTag(char c) { return c == '!' || c == '?' || c == '|'; }

}  // namespace

void cfg_value_decode(const std::string& stored, char& tag, std::string& text) {
    if (stored.empty()) {
        tag = 0;
        text.clear();
    } else if (stored == "*") {
        tag = '*';
        text = stored;
    } else if (IsPlainTag(stored[0])) {
        tag = stored[0];
        text = stored.substr(1);
    } else {
        const std::string plain = StrDecrypt3DES(stored, CipherKey(), kValueSalt, kIvFlag, true);
        if (plain.empty()) {
            tag = '!';
            text = stored;
        } else {
            tag = 0;
            text = Cp1251ToUtf8(plain);
        }
    }
}

void cfg_value_decode_rec(const std::string& stored, T_CFG_CryptString& value) {
    cfg_value_decode(stored, value.tag, value.text);
}

void cfg_value_read(TSDS_CustomIniFile& ini, const std::string& section, const std::string& key, std::string& text,
                    char& tag, const std::string& defaultValue) {
    cfg_value_decode(ini.ReadString(section, key, defaultValue), tag, text);
}

void cfg_value_encode(const std::string& text, char tag, std::string& stored) {
    if (tag == '*') {
        stored = text;
    } else if (tag == '!' || tag == '|') {
        stored = std::string(1, tag) + text;
    } else {
        stored = TrimEx(StrEncrypt3DES(Utf8ToCp1251(text), CipherKey(), kValueSalt, kIvFlag, true));
        StripCRLF(stored);
        // An empty stored form would read back as an empty value: the secret would be lost.
        if (stored.empty() && !text.empty()) throw std::runtime_error("cfg_value_encode: значение не зашифровано");
    }
}

void cfg_value_encode_rec(const T_CFG_CryptString& value, std::string& stored) {
    cfg_value_encode(value.text, value.tag, stored);
}

void cfg_value_write(TSDS_CustomIniFile& ini, const std::string& section, const std::string& key, char tag,
                     const std::string& text) {
    std::string stored;
    cfg_value_encode(text, tag, stored);
    ini.WriteString(section, key, stored);
}

bool cfg_line_is_comment(std::string_view line) {
    if (line.empty()) return true;
    const std::string t = TrimEx(line);
    if (t.empty()) return false;
    if (t.size() == 1) return t[0] == ';' || t[0] == '#';
    return t[0] == ';' || t.starts_with("//") || (t[0] == '#' && static_cast<unsigned char>(t[1]) <= ' ');
}

void cfg_key_init(T_CFG_BooleanParam& key, const std::string& name, bool def) {
    key.name = name;
    key.value = def;
    key.def = def;
    key.found = false;
    key.number = -1;
}

bool cfg_parse_boolean(std::string_view text, bool& value) {
    std::int32_t number = 0;
    if (!TryStrToInt(text, number)) return false;
    value = number != 0;
    return true;
}

bool cfg_line_match_key(std::string_view line, T_CFG_BooleanParam& key) {
    if (key.found) return true;
    std::string name, value;
    SplitAtChar(line, name, value, true, U'=');
    if (!SameText(name, key.name)) return false;
    key.found = true;
    cfg_parse_boolean(value, key.value);
    return true;
}
