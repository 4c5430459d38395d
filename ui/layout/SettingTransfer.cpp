/*
 * The type of the value picks the overload, and with it the typed writer or reader of
 * T_FormUserData; the write flag then picks the direction.
 */
#include "ui/layout/SettingTransfer.h"

void TransferSetting(T_FormUserData& data, bool write, const std::string& key, bool& value) {
    if (write)
        data.WriteBool(key, value);
    else
        data.ReadBoolVar(key, value);
}

// The reference binds only to an exact std::int32_t: an enum or a wider integer goes through a
// local, copied back after a read.
void TransferSetting(T_FormUserData& data, bool write, const std::string& key, std::int32_t& value) {
    if (write)
        data.WriteInteger(key, value);
    else
        data.ReadIntegerVar(key, value);
}

void TransferSetting(T_FormUserData& data, bool write, const std::string& key, std::string& value) {
    if (write)
        data.WriteString(key, value);
    else
        data.ReadStringVar(key, value);
}

void TransferSetting(T_FormUserData& data, bool write, const std::string& key, TFontProps& value) {
    if (write)
        data.WriteFontProps(key, value);
    else
        data.ReadFontPropsVar(key, value);
}
