// A window's settings file, hand-edited or damaged: every typed reader takes any value of the
// section without crashing, and what a reader gave is written back in the form that reads back
// to the same value after the file was saved and loaded again; the cool bar's loader never
// fails on it and the bar keeps every band it had, each once, whatever order and breaks the
// file asks for.
#include "ui/layout/FormUserData.h"

#include <QApplication>
#include <QWidget>

#include "foundation/SDSIniFiles.h"
#include "tests/fuzz/FuzzLog.h"
#include "tests/fuzz/FuzzScratch.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/CoolBarBands.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kFile = "FormSettings.ini";
constexpr const char* kSection = "UserData";
// Keys of the section looked at per input: enough to reach every reader, few enough to stay fast.
constexpr std::size_t kKeys = 8;

void Require(bool condition) {
    if (!condition) std::abort();
}

// Both equal, or both not a number.
bool SameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

struct Values {
    std::string text;
    std::int32_t integer = 0;
    bool boolean = false;
    std::uint8_t int01 = 0;
    std::uint8_t int08 = 0;
    TDateTime moment = 0;
    double first = 0;
    double second = 0;
    TRect rect;
    std::int32_t intEx = 0;
    TFontProps font;
};

Values ReadAll(T_FormUserData& data, const std::string& key) {
    Values v;
    v.text = data.ReadString(key, " default ");
    data.ReadStringVar(key, v.text);
    v.integer = data.ReadInteger(key, 7);
    data.ReadIntegerVar(key, v.integer);
    v.boolean = data.ReadBool(key, true);
    data.ReadBoolVar(key, v.boolean);
    v.int01 = data.ReadInt01(key, 1);
    data.ReadInt01Var(key, v.int01);
    Require(v.int01 <= 1);
    v.int08 = data.ReadInt08(key, 8);
    data.ReadInt08Var(key, v.int08);
    Require(v.int08 <= 8);
    v.moment = data.ReadDateTime(key, 0);
    data.ReadFloatPair(key, v.first, v.second, 1, 2);
    data.ReadFloatPairVar(key, v.first, v.second);
    v.rect = data.ReadRect(key, {1, 2, 3, 4});
    data.ReadRectVar(key, v.rect);
    v.intEx = data.ReadIntEx(key, -1);
    data.ReadIntExVar(key, v.intEx);
    v.font = data.ReadFontProps(key, {"Arial", 204, 8, 0, 0});
    data.ReadFontPropsVar(key, v.font);
    Require(v.font.style <= 15);
    return v;
}

// The bar with its bands, made once per process; each input starts from the order the bands
// were added in, no band starting a row.
class Bar {
public:
    Bar() {
        for (const char* name : {"a", "b", "Котировки", "b"}) {
            auto* control = new QWidget;
            control->setObjectName(QString::fromUtf8(name));
            controls_.push_back(control);
            bar_.AddBand(control);
        }
        controls_.push_back(nullptr);
        bar_.AddBand(nullptr);
    }

    // The bands over the file's COOLBAR section.
    void Load(const std::string& path) {
        for (int i = 0; i < bar_.BandCount(); ++i) {
            int at = i;
            while (bar_.Band(at).Control != controls_[static_cast<std::size_t>(i)]) ++at;
            bar_.MoveBand(at, i);
            bar_.SetBandBreak(i, false);
        }
        LoadCoolBarBands(&bar_, path);
        std::multiset<const QWidget*> after;
        for (int i = 0; i < bar_.BandCount(); ++i) after.insert(bar_.Band(i).Control);
        Require(after == std::multiset<const QWidget*>(controls_.begin(), controls_.end()));
    }

private:
    TCoolBar bar_;
    std::vector<const QWidget*> controls_;  // in the order they were added
};

// The key under which the value a reader gave for the input's i-th key is written back.
std::string WrittenKey(const char* kind, std::size_t i) { return std::string("fz_") + kind + std::to_string(i); }

// Written under keys of their own, as a window's save routine writes its fields.
void WriteBack(T_FormUserData& settings, std::size_t i, const Values& read) {
    settings.WriteInteger(WrittenKey("int", i), read.integer);
    settings.WriteInt01(WrittenKey("01_", i), read.int01);
    settings.WriteInt08(WrittenKey("08_", i), read.int08);
    settings.WriteFloatPair(WrittenKey("pair", i), read.first, read.second);
    settings.WriteRect(WrittenKey("rect", i), read.rect);
    settings.WriteIntEx(WrittenKey("hex", i), read.intEx);
    settings.WriteFontProps(WrittenKey("font", i), read.font);
}

void CheckWritten(T_FormUserData& settings, std::size_t i, const Values& read) {
    Require(settings.ReadInteger(WrittenKey("int", i), ~read.integer) == read.integer);
    Require(settings.ReadInt01(WrittenKey("01_", i), 9) == read.int01);
    Require(settings.ReadInt08(WrittenKey("08_", i), 9) == read.int08);
    Require(settings.ReadRect(WrittenKey("rect", i), {}) == read.rect);
    Require(settings.ReadIntEx(WrittenKey("hex", i), ~read.intEx) == read.intEx);
    Require(settings.ReadFontProps(WrittenKey("font", i), {}) == read.font);
    // Infinity has no number text the scan takes back: such a pair is no date range.
    if (std::isfinite(read.first) && std::isfinite(read.second)) {
        double first = 0, second = 0;
        settings.ReadFloatPair(WrittenKey("pair", i), first, second, read.first + 1, read.second + 1);
        Require(SameDouble(first, read.first) && SameDouble(second, read.second));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // A file that cannot be read or written is logged.
    FuzzQuietLog();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's runtime folder inside the scratch folder, which goes when the run ends.
    const std::filesystem::path runtime = FuzzScratchFolder() / "xdg-runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    static QApplication app(*argc, *argv);  // the cool bar is a widget
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    static const std::string path = FuzzScratchFile(kFile);
    FuzzStore(path, std::string(reinterpret_cast<const char*>(data), size));

    static Bar bar;
    bar.Load(path);

    TStrArray keys;
    TSDS_MemIniFile(path).ReadSection(kSection, keys);
    if (keys.size() > kKeys) keys.resize(kKeys);
    keys.push_back("absent key");

    // Every key's values go through one save and load.
    T_FormUserData settings(FuzzScratchFolder().string(), kFile, kSection);
    std::vector<Values> read;
    settings.Open();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        read.push_back(ReadAll(settings, keys[i]));
        WriteBack(settings, i, read.back());
    }
    settings.Close();

    settings.Open();
    for (std::size_t i = 0; i < keys.size(); ++i) CheckWritten(settings, i, read[i]);
    settings.Close();
    return 0;
}
