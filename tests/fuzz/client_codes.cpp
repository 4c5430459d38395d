// Codes from the server and the user through the routines that cut them into parts and name
// the parts: whatever the bytes, no routine may read past them, cut a character in two or answer
// a name that the reference lists do not hold. Every routine of the table takes the whole input
// as its code; a routine added to the table is fuzzed with the others.
//
// The store, its reference lists and an instruments table whose one row takes each input as its
// share code (so that the descriptions find it and cut it) are made once per process, under a
// main window that lives as long.
#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "platform/MessageLoop.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "tests/fuzz/FuzzLog.h"
#include "tests/session/StoredTableFixtures.h"
#include "session/client/TTorgClientParams.h"
#include "ui/controls/BrClientCodes.h"
#include "ui/controls/CBSLotsProcs.h"
#include "ui/controls/ClientState.h"

namespace {

const char* const kGroup = "G1";
constexpr std::size_t kShareSize = 200;  // an input that fits the instruments' code field

class MainWindow : public MessageTarget, public TMainWindowState {
public:
    MainWindow() {
        CreateHandle();
        SetMainWindowState(this);
    }
    WindowHandle MainWindowHandle() const override { return Handle(); }
    std::string AppState() const override { return "Working_Conn"; }
    bool TablesInitDone() const override { return true; }
    bool AfterConnectDone() const override { return true; }

protected:
    LResult HandleMessage(MessageId, WParam, LParam) override { return 0; }
};

// Every name of the lists; the items' codes are what the seeds' codes hold.
const std::set<std::string>& Names() {
    static const std::set<std::string> names{"Краснодарский край",
                                             "Кубань",
                                             "Франко-перевозчик",
                                             "Элеватор № 1",
                                             "Навалом",
                                             "Зерновые",
                                             "Пшеница",
                                             "тонна",
                                             "Код 23"};
    return names;
}

struct Setup {
    Setup() {
        FuzzQuietLog();
        xran_create(nullptr, nullptr);
        set_cur_torg_system_source([] { return std::string(kGroup); });
        auto spis =
            MemoryTable("sys_tab_spis30", {{"spis", ftString, 4}, {"kod", ftString, 10}, {"name", ftString, 40}},
                        kGroup, "TOR_REPL");
        for (const auto& [list, code, name] : std::initializer_list<std::tuple<const char*, const char*, const char*>>{
                 {"REGZ", "KRD", "Краснодарский край"},
                 {"REGZ", "КРД", "Кубань"},
                 {"BAZZ", "FCA", "Франко-перевозчик"},
                 {"ZAVZ", "EL1", "Элеватор № 1"},
                 {"CUPA", "NAV", "Навалом"},
                 {"CDEP", "01", "Зерновые"},
                 {"CGRP", "0101", "Пшеница"},
                 {"CUNT", "T", "тонна"},
                 {"CREG", "23", "Код 23"},
             })
            AddRow(*spis->memoryTable, {list, code, name});
        shares = MemoryTable("tor_tab_share",
                             {{"session", ftString, 1},
                              {"share", ftString, kShareSize},
                              {"name", ftString, 20},
                              {"c_section", ftString, 4},
                              {"c_group", ftString, 4},
                              {"c_unit", ftString, 4},
                              {"min_sum", ftCurrency},
                              {"max_sum", ftCurrency},
                              {"c_chag", ftFloat},
                              {"sha_klas", ftString, 1}},
                             kGroup, "TOR_REPL");
        AddRow(*shares->memoryTable, {"T", "", "Товар", "01", "0101", "T", 1.0, 2.0, 0.5, "t"});
        for (const auto& t : {spis, shares}) {
            ActivateWithKey(*t, "");
            tuz_database_xran()->AddTable(t);
        }
    }
    MainWindow main;
    std::shared_ptr<Td_table_description> shares;
};

Setup& TheSetup() {
    static Setup* setup = new Setup;  // lives as long as the process
    return *setup;
}

bool Named(const std::string& name) { return name.empty() || Names().count(name) != 0; }

// count characters of the code from the first-th on, whole.
std::string Chars(const std::string& code, std::size_t first, std::size_t count) {
    const std::string rest = code.substr(Utf8Offset(code, first - 1));
    return rest.substr(0, Utf8Offset(rest, count));
}

// Each routine answers whether what it gave holds; a false answer names it and stops the run.
bool CodeParts(const std::string& code) {
    TShareCodeParts p;
    const std::size_t length = Utf8Length(code);
    const bool structured = ShareCodeParts(code, p);
    if (structured != (length >= 14)) return false;
    if (!structured)
        return p.region.empty() && p.basis.empty() && p.goods.empty() && p.plant.empty() && p.packing.empty();
    const std::string plant = length >= 24 ? Chars(code, 16, 3) : "";
    const std::string packing = length >= 24 ? Chars(code, 20, 3) : "";
    return p.region == Chars(code, 1, 3) && p.basis == Chars(code, 5, 3) && p.goods == Chars(code, 9, 6) &&
           Utf8Length(p.goods) == 6 && p.plant == plant && p.packing == packing;
}

bool CodeNames(const std::string& code) {
    TShareCodeNames n;
    const bool named = ShareCodeNames(code, n);
    return named == (Utf8Length(code) >= 14) && Named(n.region) && Named(n.basis) && Named(n.plant) && Named(n.packing);
}

bool Descr(const std::string& code) {
    Setup& setup = TheSetup();
    if (code.size() > kShareSize) return true;
    TClientDataSet& row = *setup.shares->memoryTable;
    row.First();
    row.Edit();
    row.FieldByName("share").SetAsString(code);
    row.Post();
    TShareDescr d;
    ShareDescr(TTorgChar::Ascii('T'), code, true, d);
    TShareCodeNames parts;
    ShareDescrParts(torg_first_char(code), code, parts);
    return (d.name.empty() || Utf8Length(code) >= 14) && Named(d.region) && Named(d.basis) && Named(d.zavod) &&
           Named(d.upack) && Named(d.section) && Named(d.group) && Named(d.unit) && Named(parts.region) &&
           Named(parts.basis) && Named(parts.plant) && Named(parts.packing);
}

// Broker-client codes through the parser, the display text and the builder: a code that parses
// with a number above 0 builds back to its prefix and number and is shown as its number; a code
// that is built parses back to what it was built of. The builder takes the input's first eight
// characters as the prefix and the rest as the number. Both run under each participant prefix.
const char* const kPrefixes[] = {"KVR/001/", "СЧЁТ/01/"};

bool Parses(const std::string& code) {
    std::string prefix, number, shown;
    int digits = -1;
    const bool parsed = BrClientParseEx(code, prefix, number, digits);
    BrClientDisplay(code, shown);
    if (!parsed) return prefix.empty() && number.empty() && digits == 0 && shown == (code == "*" ? "(*)" : "");
    std::int32_t value = 0;
    if (prefix.empty() || digits <= 0 || shown != number || !BrClientNumberValue(number, value)) return false;
    // The exchange's form is never built; the participant's is, from a number above 0.
    std::string built;
    return digits != 8 || value == 0 || (BrClientFormat(prefix, number, built) && built == prefix + number);
}

bool Builds(const std::string& code) {
    const std::string prefix = code.substr(0, Utf8Offset(code, 8));
    const std::string number = code.substr(prefix.size());
    std::string built, again, againNumber;
    if (!BrClientFormat(prefix, number, built)) return built.empty();
    // A number within its eight digits gives a code that parses to the prefix it was built of.
    return built.size() != prefix.size() + 8 || (BrClientParse(built, again, againNumber) && again == prefix);
}

struct Routine {
    const char* name;
    bool (*holds)(const std::string& code);
};

const Routine kRoutines[] = {
    {"ShareCodeParts", CodeParts},
    {"ShareCodeNames", CodeNames},
    {"SpisRegionName", [](const std::string& code) { return Named(SpisRegionName(code)); }},
    {"SpisBasisName", [](const std::string& code) { return Named(SpisBasisName(code)); }},
    {"SpisZavodName", [](const std::string& code) { return Named(SpisZavodName(code)); }},
    {"SpisUpackName", [](const std::string& code) { return Named(SpisUpackName(code)); }},
    {"SpisCRegName", [](const std::string& code) { return Named(SpisCRegName(code)); }},
    {"ShareDescr", Descr},
    {"BrClientParseEx", Parses},
    {"BrClientFormat", Builds},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);  // the main window's handle needs the loop's thread
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1000) return 0;
    TheSetup();
    const std::string code(reinterpret_cast<const char*>(data), size);
    for (const char* prefix : kPrefixes) {
        TorgClientParams.schetprefix = prefix;
        for (const Routine& r : kRoutines)
            if (!r.holds(code)) {
                std::fprintf(stderr, "client_codes: %s under %s\n", r.name, prefix);
                std::abort();
            }
    }
    return 0;
}
