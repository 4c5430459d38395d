// Registry settings from a dataset, written into an in-memory registry that counts how often
// its keys are opened: values kept or overwritten, one opening per run of rows of a path, the
// list of what was created, a key that cannot be created, and no registry on this system.

#include "ui/grid/RegistryDataSet.h"

#include "platform/dataset/ClientDataSet.h"
#include "tests/support/LogRecorder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Keys by their full path, values as kind letter, ':' and the value.
class MemoryRegistry : public TRegistryKeys {
public:
    std::map<std::string, std::map<std::string, std::string>> keys;
    std::set<std::string> refused;  // keys that cannot be created
    // Path of the key now open, empty while none is.
    std::string open;
    // Successful openings, through CreateKey as well as OpenKey; a refused or missing key is not
    // counted.
    int openings = 0;

    bool KeyExists(const std::string& key) override { return keys.count(key) > 0; }
    bool CreateKey(const std::string& key) override {
        // Checked before the map is touched, so a refused key leaves no entry behind and the final
        // comparison of the keys still holds.
        if (refused.count(key)) return false;
        // The index operator adds an empty key when there is none and leaves the values of an
        // existing one alone.
        keys[key];
        return Open(key);
    }
    bool OpenKey(const std::string& key) override { return KeyExists(key) && Open(key); }
    void CloseKey() override { open.clear(); }
    // The test for an open key comes first, since indexing the map with an empty path would add a
    // key of that name.
    bool ValueExists(const std::string& name) override { return !open.empty() && keys[open].count(name) > 0; }
    // The kind letter makes the type part of the comparison: the integer 7 is kept as "i:7", the
    // text 7 would be "s:7".
    void WriteString(const std::string& name, const std::string& value) override { Write(name, "s:" + value); }
    void WriteInteger(const std::string& name, std::int32_t value) override {
        Write(name, "i:" + std::to_string(value));
    }
    void WriteBinary(const std::string& name, const std::string& bytes) override { Write(name, "b:" + bytes); }

private:
    bool Open(const std::string& key) {
        // A key must be closed before the next one is opened. This is an EXPECT because the fatal
        // ASSERT forms cannot be used in a function that returns a value.
        EXPECT_TRUE(open.empty()) << "a key opened over another";
        open = key;
        ++openings;
        return true;
    }
    void Write(const std::string& name, const std::string& value) {
        // On failure the ASSERT leaves the function, so nothing is stored under an empty path.
        ASSERT_FALSE(open.empty());
        keys[open][name] = value;
    }
};

// Four rows made to show trimming and grouping. " A " equals "A" once trimmed, so the first two
// rows form one run; the last row returns to A after B and needs a new opening. The type chooses
// the source field: 1 and 2 take zstr, 3 takes zint, 4 takes zbin. Blanks around " text " and "
// b1" must be gone from what is written.
void Settings(TClientDataSet& ds) {
    ds.FieldDefs().Add("path", ftString, 40);
    ds.FieldDefs().Add("value", ftString, 20);
    ds.FieldDefs().Add("type", ftInteger);
    ds.FieldDefs().Add("zstr", ftString, 40);
    ds.FieldDefs().Add("zint", ftInteger);
    ds.FieldDefs().Add("zbin", ftBlob);
    ds.CreateDataSet();
    const struct {
        const char* path;
        const char* value;
        int type;
        const char* zstr;
        int zint;
        const char* zbin;
    } rows[] = {
        {"A", "s1", 1, " text ", 0, ""},
        {" A ", "n1", 3, "", 7, ""},
        {"B", " b1", 4, "", 0, "\x01\x02"},
        {"A", "s2", 2, "x", 0, ""},
    };
    for (const auto& r : rows) {
        ds.Append();
        ds.FieldByName("path").SetAsString(r.path);
        ds.FieldByName("value").SetAsString(r.value);
        ds.FieldByName("type").SetAsInteger(r.type);
        ds.FieldByName("zstr").SetAsString(r.zstr);
        ds.FieldByName("zint").SetAsInteger(r.zint);
        ds.FieldByName("zbin").SetAsString(r.zbin);
        ds.Post();
    }
}

using Values = std::map<std::string, std::map<std::string, std::string>>;

// Each case starts from a registry holding Base\A with the value s1, so that keeping, overwriting
// and creating can be told apart.
TEST(RegistryDataSet, RowsAreWrittenKeyByKeyAndWhatWasCreatedIsListed) {
    struct Case {
        const char* name;
        bool overwrite;
        std::string pathOverride;
        std::string refused;
        bool result;
        // Runs A, B, A make three openings; with one path given for the whole dataset there is a
        // single run and one opening.
        int openings;
        // A created key is listed by its path, a created value by path, backspace character and
        // name. Base\A and its s1 exist beforehand and so are missing here, even where s1 is
        // overwritten.
        std::vector<std::string> created;
        Values values;
    };
    // In the refused case the work stops at the row of B: n1, written before it, stays, while s2
    // is never written although its key A could be opened.
    const Case cases[] = {
        {"values kept",
         false,
         "",
         "",
         true,
         3,
         {"Base\\A\bn1", "Base\\B", "Base\\B\bb1", "Base\\A\bs2"},
         {{"Base\\A", {{"s1", "s:old"}, {"n1", "i:7"}, {"s2", "s:x"}}}, {"Base\\B", {{"b1", "b:\x01\x02"}}}}},
        {"values overwritten",
         true,
         "",
         "",
         true,
         3,
         {"Base\\A\bn1", "Base\\B", "Base\\B\bb1", "Base\\A\bs2"},
         {{"Base\\A", {{"s1", "s:text"}, {"n1", "i:7"}, {"s2", "s:x"}}}, {"Base\\B", {{"b1", "b:\x01\x02"}}}}},
        {"one path for all",
         false,
         "C",
         "",
         true,
         1,
         {"Base\\C", "Base\\C\bs1", "Base\\C\bn1", "Base\\C\bb1", "Base\\C\bs2"},
         {{"Base\\A", {{"s1", "s:old"}}},
          {"Base\\C", {{"s1", "s:text"}, {"n1", "i:7"}, {"b1", "b:\x01\x02"}, {"s2", "s:x"}}}}},
        {"a key refused",
         false,
         "",
         "Base\\B",
         false,
         1,
         {"Base\\A\bn1"},
         {{"Base\\A", {{"s1", "s:old"}, {"n1", "i:7"}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TClientDataSet ds;
        Settings(ds);
        MemoryRegistry registry;
        registry.keys["Base\\A"]["s1"] = "s:old";
        if (!c.refused.empty()) registry.refused.insert(c.refused);
        // The call must append to the caller's list; this entry has to survive in front and is
        // taken off before the comparison.
        TStrArray created = {"earlier"};
        EXPECT_EQ(WriteRegDataSetRows(&ds, registry, "Base", c.pathOverride, c.overwrite, &created), c.result);
        EXPECT_EQ(registry.openings, c.openings);
        created.erase(created.begin());
        EXPECT_EQ(created, c.created);
        EXPECT_EQ(registry.keys, c.values);
        // The last key must be closed again, also when the call ended early on a refusal.
        EXPECT_TRUE(registry.open.empty());
    }
}

TEST(RegistryDataSet, WithoutAListOrADatasetNothingIsListedOrWritten) {
    TClientDataSet ds;
    Settings(ds);
    MemoryRegistry registry;
    EXPECT_TRUE(WriteRegDataSetRows(&ds, registry, "Base", "", false, nullptr));
    // This registry started empty, so both Base\A and Base\B had to be created, with no list to
    // report them to.
    EXPECT_EQ(registry.keys.size(), 2u);
    MemoryRegistry untouched;
    // Never given fields or data, so it is not open; the call must fail before it touches the
    // registry, as it must for a null dataset.
    TClientDataSet closed;
    EXPECT_FALSE(WriteRegDataSetRows(&closed, untouched, "Base", "", true, nullptr));
    EXPECT_FALSE(WriteRegDataSetRows(nullptr, untouched, "Base", "", true, nullptr));
    EXPECT_TRUE(untouched.keys.empty());
}

TEST(RegistryDataSet, WithoutASystemRegistryTheCallIsLoggedAsAnErrorAndFails) {
    // In place before the call, so that the line logged by it is caught.
    LogLines log;
    TStrArray created;
    EXPECT_FALSE(WriteRegDataSet("packet", TRegistryRoot::CurrentUser, "Software\\X", "", true, &created));
    EXPECT_TRUE(created.empty());
    const std::vector<LoggedLine> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].category, "error");
    // The message has to name the root together with the path, so that a reader of the log can
    // tell which key was meant.
    EXPECT_NE(lines[0].text.find("HKEY_CURRENT_USER\\Software\\X"), std::string::npos);
}

}  // namespace
