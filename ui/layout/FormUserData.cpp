/*
 * Gives one section of a settings file typed reading and writing, converting between values and
 * INI text. Open loads the file into ini_, the readers and writers reach it through Ini, which
 * raises while it is closed, and Close writes it back only when writeCount_ is above zero. The
 * readers turn absent or unusable text into a default, and the Var forms pass the variable's
 * present value as that default. The writers go through Put, except the date writer, which does
 * its own counting. A text format written here must stay in step with the reader of the same kind.
 */
#include "ui/layout/FormUserData.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "foundation/DebugLog.h"
#include "foundation/IntText.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/mxNumberText.h"
#include "foundation/mxStrings.h"
#include "foundation/mxUtils.h"

namespace {

// A file that is there but cannot be read (a folder in its place, no permission) loads as
// empty, as a missing one does; only the log tells the two apart.
bool PresentButUnreadable(const std::string& path) {
    // The error_code form does not throw: a path whose status cannot be determined at all counts
    // as absent and is not logged.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return false;
    // Tested before the stream, because on some platforms opening a folder for reading succeeds
    // and the last test alone would miss it.
    if (!std::filesystem::is_regular_file(status)) return true;
    return !std::ifstream(path, std::ios::binary);
}

// The shortest text that reads back as the same double, '.' as decimal point whatever the
// locale: the pair is scanned back in the C form.
std::string ShortestFloatText(double value) {
    // The longest shortest-form double takes 24 characters, so 64 cannot run out and result.ec
    // needs no test. to_chars adds no terminator, hence the explicit end pointer.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// "0x" and eight upper-case hexadecimal digits (a negative value in two's complement).
std::string HexText(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<std::uint32_t>(value));
    return text;
}

// The test is made on the full 32 bits before narrowing: 256 cut to a byte first would pass as 0.
// The default is returned without a range test of its own.
std::uint8_t InRange(std::int32_t value, std::int32_t last, std::uint8_t defaultValue) {
    return value >= 0 && value <= last ? static_cast<std::uint8_t>(value) : defaultValue;
}

}  // namespace

// fileName_ is built from the already normalised folder_, so folder_ has to stay declared before
// fileName_ in the class.
T_FormUserData::T_FormUserData(const std::string& folder, const std::string& fileName, std::string section)
    : folder_(DirWithSlash(StripTrailingSlash(folder))), fileName_(folder_ + fileName), section_(std::move(section)) {}

T_FormUserData::~T_FormUserData() { Close(); }

// Closing first puts pending writes of an earlier Open into the file before it is read again, so
// they are part of what is loaded.
void T_FormUserData::Open() {
    Close();
    ini_ = std::make_unique<TSDS_MemIniFile>(fileName_);
    writeCount_ = 0;
    // Only logged: the object stays open, and the readers then work from an empty file.
    if (PresentButUnreadable(ini_->FileName))
        WriteLog(1, 0,
                 "T_FormUserData.Open: файл настроек " + ini_->FileName + " не читается, берутся значения по умолчанию",
                 "error");
}

// May be called repeatedly or without Open. After a failed write the memory copy is dropped all
// the same, so those changes are lost and only the log tells of it.
void T_FormUserData::Close() {
    if (ini_ && writeCount_ > 0 && !ini_->UpdateFile())
        WriteLog(1, 0, "T_FormUserData.Close: не удалось записать файл настроек " + ini_->FileName, "error");
    ini_.reset();
    writeCount_ = 0;
}

// place is the calling method's name, used just for the error text.
TSDS_MemIniFile& T_FormUserData::Ini(const char* place) const {
    if (!ini_) throw std::runtime_error(std::string("T_FormUserData.") + place + ": файл настроек не открыт");
    return *ini_;
}

std::string T_FormUserData::ReadString(const std::string& key, const std::string& defaultValue) {
    return Ini("ReadString").ReadString(section_, key, TrimEx(defaultValue));
}

// With the key absent the variable can still change: ReadString trims the default, so outer blanks
// are lost.
void T_FormUserData::ReadStringVar(const std::string& key, std::string& value) { value = ReadString(key, value); }

std::int32_t T_FormUserData::ReadInteger(const std::string& key, std::int32_t defaultValue) {
    return Ini("ReadInteger").ReadInteger(section_, key, defaultValue);
}

void T_FormUserData::ReadIntegerVar(const std::string& key, std::int32_t& value) { value = ReadInteger(key, value); }

bool T_FormUserData::ReadBool(const std::string& key, bool defaultValue) {
    return Ini("ReadBool").ReadBool(section_, key, defaultValue);
}

void T_FormUserData::ReadBoolVar(const std::string& key, bool& value) { value = ReadBool(key, value); }

// A stored 5 lies outside 0..1 and gives the default, as an absent key does.
std::uint8_t T_FormUserData::ReadInt01(const std::string& key, std::uint8_t defaultValue) {
    return InRange(Ini("ReadInt01").ReadInteger(section_, key, defaultValue), 1, defaultValue);
}

void T_FormUserData::ReadInt01Var(const std::string& key, std::uint8_t& value) { value = ReadInt01(key, value); }

std::uint8_t T_FormUserData::ReadInt08(const std::string& key, std::uint8_t defaultValue) {
    return InRange(Ini("ReadInt08").ReadInteger(section_, key, defaultValue), 8, defaultValue);
}

void T_FormUserData::ReadInt08Var(const std::string& key, std::uint8_t& value) { value = ReadInt08(key, value); }

TDateTime T_FormUserData::ReadDateTime(const std::string& key, TDateTime defaultValue) {
    return Ini("ReadDateTime").ReadDateTime(section_, key, defaultValue);
}

// The defaults are taken by value, so ReadFloatPairVar can pass the same variables as results and
// as defaults. Text with a single number, such as "1.5", leaves both at their defaults.
void T_FormUserData::ReadFloatPair(const std::string& key, double& first, double& second, double defaultFirst,
                                   double defaultSecond) {
    double a = 0, b = 0;
    const bool both = ParseFloats(Ini("ReadFloatPair").ReadString(section_, key, ""), a, b, 0) == 2;
    first = both ? a : defaultFirst;
    second = both ? b : defaultSecond;
}

void T_FormUserData::ReadFloatPairVar(const std::string& key, double& first, double& second) {
    ReadFloatPair(key, first, second, first, second);
}

// "10|20|300|200" gives left 10, top 20, right 300, bottom 200. Three numbers return the whole
// default, and a fifth is ignored.
TRect T_FormUserData::ReadRect(const std::string& key, const TRect& defaultValue) {
    TIntArray numbers;
    if (ParseInts(Ini("ReadRect").ReadString(section_, key, ""), numbers, 10, 0) <= 3) return defaultValue;
    return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

void T_FormUserData::ReadRectVar(const std::string& key, TRect& value) { value = ReadRect(key, value); }

// Reads just as ReadInteger does; the Ex pair differs in the writer, which stores hexadecimal.
std::int32_t T_FormUserData::ReadIntEx(const std::string& key, std::int32_t defaultValue) {
    return Ini("ReadIntEx").ReadInteger(section_, key, defaultValue);
}

void T_FormUserData::ReadIntExVar(const std::string& key, std::int32_t& value) { value = ReadIntEx(key, value); }

TFontProps T_FormUserData::ReadFontProps(const std::string& key, const TFontProps& defaultValue) {
    TStrArray items;
    if (StrSplitEx(Ini("ReadFontProps").ReadString(section_, key, ""), true, true, "|", items) < 5) return defaultValue;
    // Starting from the default lets each later item replace its own part only when it converts.
    // The name is taken as it stands.
    TFontProps font = defaultValue;
    font.name = items[0];
    std::int32_t number = 0;
    // Only the low byte is kept, so 260 becomes 4.
    if (TryStrToInt(items[1], number)) font.charset = static_cast<std::uint8_t>(number & 0xFF);
    if (TryStrToInt(items[2], number)) font.size = number;
    if (TryStrToInt(items[3], number)) font.color = number;
    // Bits outside the four known styles are masked off. Unlike the other items, text that does
    // not convert clears the style instead of keeping the default's.
    font.style = TryStrToInt(items[4], number)
                     ? static_cast<TFontStyles>(number & (fsBold | fsItalic | fsUnderline | fsStrikeOut))
                     : 0;
    return font;
}

void T_FormUserData::ReadFontPropsVar(const std::string& key, TFontProps& value) { value = ReadFontProps(key, value); }

// Counted after the write, so a closed file raises without raising the count. Calls are counted,
// not differences: writing an unchanged value still makes Close rewrite the file.
void T_FormUserData::Put(const char* place, const std::string& key, const std::string& text) {
    Ini(place).WriteString(section_, key, text);
    ++writeCount_;
}

void T_FormUserData::WriteString(const std::string& key, const std::string& value) { Put("WriteString", key, value); }

void T_FormUserData::WriteInteger(const std::string& key, std::int32_t value) {
    Put("WriteInteger", key, std::to_string(value));
}

void T_FormUserData::WriteBool(const std::string& key, bool value) { Put("WriteBool", key, value ? "1" : "0"); }

// to_string promotes the byte to int, so 1 is stored as the digit "1". A value above 1 is stored
// too, but ReadInt01 will answer it with its default.
void T_FormUserData::WriteInt01(const std::string& key, std::uint8_t value) {
    Put("WriteInt01", key, std::to_string(value));
}

void T_FormUserData::WriteInt08(const std::string& key, std::uint8_t value) {
    Put("WriteInt08", key, std::to_string(value));
}

// The settings file formats the date itself, so Put is bypassed and the count is raised here;
// without it Close would not save a lone date.
void T_FormUserData::WriteDateTime(const std::string& key, TDateTime value) {
    Ini("WriteDateTime").WriteDateTime(section_, key, value);
    ++writeCount_;
}

void T_FormUserData::WriteFloatPair(const std::string& key, double first, double second) {
    Put("WriteFloatPair", key, ShortestFloatText(first) + "|" + ShortestFloatText(second));
}

void T_FormUserData::WriteRect(const std::string& key, const TRect& value) {
    Put("WriteRect", key,
        std::to_string(value.left) + "|" + std::to_string(value.top) + "|" + std::to_string(value.right) + "|" +
            std::to_string(value.bottom));
}

void T_FormUserData::WriteIntEx(const std::string& key, std::int32_t value) { Put("WriteIntEx", key, HexText(value)); }

// The item order is the one ReadFontProps indexes. Arial, charset 204, size 10, colour 255 and no
// style give "Arial|204|10|0x000000FF|0".
void T_FormUserData::WriteFontProps(const std::string& key, const TFontProps& value) {
    Put("WriteFontProps", key,
        value.name + "|" + std::to_string(value.charset) + "|" + std::to_string(value.size) + "|" +
            HexText(value.color) + "|" + std::to_string(value.style));
}
