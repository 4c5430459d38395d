#pragma once
// The typed settings of one window kind, kept in one section of a settings file of its own
// in the configuration folder's "FORMS" sub-folder: shown panels, the chosen session and
// instrument, date ranges, colours, rectangles and fonts. A window derives its own settings
// object from T_FormUserData, adds the fields and a load and a save routine; each opens the
// file, reads or writes every field through the typed readers and writers here and closes it.
//
// The files are shared with earlier installations of the program, so the keys, the value
// texts and the code page (1251) stay as they were. The file is written back whole, and only
// when something was written since it was opened: loading never touches it. A failed write
// leaves the old file whole (the settings file replaces it by a rename) and is logged; a file
// that cannot be read gives every reader its default, and that is logged too.
//
// User-interface thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/DateTime.h"
#include "ui/controls/VclColors.h"
#include "ui/controls/VclTypes.h"

class TSDS_MemIniFile;

// The font that the font reader and writer exchange.
struct TFontProps {
    std::string name;
    std::uint8_t charset = 0;
    std::int32_t size = 0;  // points
    TColor color = 0;
    TFontStyles style = 0;  // fsBold, fsItalic, fsUnderline, fsStrikeOut
    bool operator==(const TFontProps&) const = default;
};

// A rectangle by its edges, as the windows keep bounds.
struct TRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const TRect&) const = default;
};

class T_FormUserData {
public:
    // The folder loses its trailing delimiters and gets exactly one; the file stays closed.
    T_FormUserData(const std::string& folder, const std::string& fileName, std::string section);
    // Closes as Close does.
    virtual ~T_FormUserData();
    T_FormUserData(const T_FormUserData&) = delete;
    T_FormUserData& operator=(const T_FormUserData&) = delete;

    const std::string& Folder() const { return folder_; }
    const std::string& FileName() const { return fileName_; }
    const std::string& Section() const { return section_; }
    bool IsOpen() const { return ini_ != nullptr; }
    std::int32_t WriteCount() const { return writeCount_; }

    // Closes a file still open (writing its pending changes), then loads the file afresh.
    void Open();
    // Writes the file back when something was written since Open, then closes it.
    void Close();

    // Readers. Every reader and writer needs the file open. A value that is absent or does not
    // convert gives the default; a Var form reads into a variable whose value is the default.
    // Text; the default is trimmed.
    std::string ReadString(const std::string& key, const std::string& defaultValue);
    void ReadStringVar(const std::string& key, std::string& value);
    // Decimal, "$"- or "0x"-hexadecimal.
    std::int32_t ReadInteger(const std::string& key, std::int32_t defaultValue);
    void ReadIntegerVar(const std::string& key, std::int32_t& value);
    // An integer, true when not 0.
    bool ReadBool(const std::string& key, bool defaultValue);
    void ReadBoolVar(const std::string& key, bool& value);
    // An integer, taken only within 0..1 or 0..8.
    std::uint8_t ReadInt01(const std::string& key, std::uint8_t defaultValue);
    void ReadInt01Var(const std::string& key, std::uint8_t& value);
    std::uint8_t ReadInt08(const std::string& key, std::uint8_t defaultValue);
    void ReadInt08Var(const std::string& key, std::uint8_t& value);
    // "dd.mm.yyyy hh:nn:ss", the time left out at midnight.
    TDateTime ReadDateTime(const std::string& key, TDateTime defaultValue);
    // The first two numbers (C form) of the text, both taken only when two were found.
    void ReadFloatPair(const std::string& key, double& first, double& second, double defaultFirst,
                       double defaultSecond);
    void ReadFloatPairVar(const std::string& key, double& first, double& second);
    // The first four decimal integers of the text, taken only when more than three were found.
    TRect ReadRect(const std::string& key, const TRect& defaultValue);
    void ReadRectVar(const std::string& key, TRect& value);
    // An integer in any form ReadInteger takes (colours are written in hexadecimal).
    std::int32_t ReadIntEx(const std::string& key, std::int32_t defaultValue);
    void ReadIntExVar(const std::string& key, std::int32_t& value);
    // "name|charset|size|0xCOLOUR|style": fewer than five items keep the default whole;
    // otherwise each item that does not convert keeps its part of the default (the style: none).
    TFontProps ReadFontProps(const std::string& key, const TFontProps& defaultValue);
    void ReadFontPropsVar(const std::string& key, TFontProps& value);

    // Writers, each counted. The ranged ones store the integer as it is.
    void WriteString(const std::string& key, const std::string& value);
    void WriteStringVar(const std::string& key, const std::string& value) { WriteString(key, value); }
    void WriteInteger(const std::string& key, std::int32_t value);
    void WriteIntegerVar(const std::string& key, std::int32_t value) { WriteInteger(key, value); }
    void WriteBool(const std::string& key, bool value);
    void WriteBoolVar(const std::string& key, bool value) { WriteBool(key, value); }
    void WriteInt01(const std::string& key, std::uint8_t value);
    void WriteInt01Var(const std::string& key, std::uint8_t value) { WriteInt01(key, value); }
    void WriteInt08(const std::string& key, std::uint8_t value);
    void WriteInt08Var(const std::string& key, std::uint8_t value) { WriteInt08(key, value); }
    void WriteDateTime(const std::string& key, TDateTime value);
    // Both values with '.' as decimal point, each in the shortest text that reads back the
    // same double, joined by "|".
    void WriteFloatPair(const std::string& key, double first, double second);
    void WriteFloatPairVar(const std::string& key, double first, double second) { WriteFloatPair(key, first, second); }
    void WriteRect(const std::string& key, const TRect& value);
    void WriteRectVar(const std::string& key, const TRect& value) { WriteRect(key, value); }
    // "0x" and eight upper-case hexadecimal digits.
    void WriteIntEx(const std::string& key, std::int32_t value);
    void WriteIntExVar(const std::string& key, std::int32_t value) { WriteIntEx(key, value); }
    void WriteFontProps(const std::string& key, const TFontProps& value);
    void WriteFontPropsVar(const std::string& key, const TFontProps& value) { WriteFontProps(key, value); }

private:
    // The open file; raises when it is closed, for a load or save routine that forgot Open.
    TSDS_MemIniFile& Ini(const char* place) const;
    // Writes the value text of the key and counts the write.
    void Put(const char* place, const std::string& key, const std::string& text);

    std::string folder_;
    std::string fileName_;
    std::unique_ptr<TSDS_MemIniFile> ini_;
    std::string section_;
    std::int32_t writeCount_ = 0;
};
