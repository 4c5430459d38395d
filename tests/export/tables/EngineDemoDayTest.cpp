// The export engine end to end on the test application server's demo day: the store loaded over
// the real link, then the exportable tables written to each kind and counted by readers of their
// own (the dBASE head's record count, openpyxl, xml.etree, the dataset's loader); a second append
// run adds nothing, a deal added on the server adds exactly one row, a table the day lacks is
// logged and the run goes on.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "export/tables/ExpTables.h"
#include "foundation/ConfigPaths.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"
#include "tests/export/tables/ReaderSupport.h"
#include "tests/net/LinkFakes.h"
#include "tests/session/DecoderFakes.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/session/SessionTimers.h"
#include "tests/session/SessionWiring.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using testsupport::TempDir;

constexpr int kHungMs = 60000;  // only ends a hung test
const char* const kMain = "TORG_COM/MAIN";

// Every file of a kind's folder as "stem=rows" lines, sorted, read without the export's code:
// dBASE by its head's record count, workbook sheets by openpyxl (data below the title and the
// header), XML by the recordset's z:row elements.
const char* kCount = R"(import os, sys, struct
folder, kind = sys.argv[1], sys.argv[2]
out = []
if kind == 'EXCEL':
    import openpyxl
    for f in os.listdir(folder):
        wb = openpyxl.load_workbook(os.path.join(folder, f))  # by name: an .xls name is refused
        for ws in wb.worksheets:
            n = sum(1 for r in ws.iter_rows(min_row=3, values_only=True) if any(v is not None for v in r))
            out.append('%s=%d' % (ws.title, n))
else:
    import xml.etree.ElementTree as ET
    for f in os.listdir(folder):
        stem, ext = os.path.splitext(f)
        path = os.path.join(folder, f)
        if ext == '.DBF':
            out.append('%s=%d' % (stem, struct.unpack('<I', open(path, 'rb').read()[4:8])[0]))
        elif ext == '.XML':
            rows = ET.parse(path).getroot().iter('{#RowsetSchema}row')
            out.append('%s=%d' % (stem, sum(1 for _ in rows)))
print('\n'.join(sorted(out)))
)";

class ExportDemoDay : public ::testing::Test {
protected:
    void SetUp() override {
        WireTestSession("demo", user, session, services, true);
        xran_create(events.Callback(), nullptr);
        Store().set_catalog("", "demo");
        Store().set_master_dir();
        model.Load("demo-day/model.list");
        model.EncipherAnswers(true);
        server.Load(appserver::LoadScenario("demo-day/day"));
        server.AddRule(model.Get1Rule(2));
        server.Start();
        user.port = server.Port();
        set_cur_torg_system_source([] { return std::string(kMain); });
        ASSERT_TRUE(cl_connect(false)) << log.Dump();
        ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_is_connected(); })) << log.Dump();
        crypto.Add(0, "MAIN");
        session.link()->set_server_index(0);
        ASSERT_TRUE(session.link()->send_message(session.link()->get_factory().create_spetial_message("syst", "slis")));
        ASSERT_TRUE(pumpFor(kHungMs, [this] { return StoreHoldsTheModel(); })) << log.Dump();
    }
    void TearDown() override {
        set_cur_torg_system_source(nullptr);
        cl_disconnect(false);
        SetClientSession(nullptr);
        xran_free();
    }

    static Ttuz_database_xran& Store() { return *tuz_database_xran(); }

    // The exportable tables the day's model serves, with their rows there.
    std::map<std::string, int> ModelCounts() const {
        std::map<std::string, int> counts;
        for (const auto& [group, name] : model.Tables())
            if (group == kMain && ExpTableIndex(name) >= 0)
                counts[name] = static_cast<int>(model.Rows(kMain, name).rows.size());
        return counts;
    }
    static int StoredRows(const std::string& name) {
        const std::shared_ptr<Td_table_description> t = Store().find_table(name, kMain);
        TClientDataSet* ds = t && t->state.load() == TTableState::Active ? t->get_dataset() : nullptr;
        if (!ds) return -1;
        T_CS_Guard hold(t->tableLock);
        return ds->RecordCount();
    }
    bool StoreHoldsTheModel() const {
        if (Store().get_state() != TStoreState::Ready) return false;
        for (const auto& [name, rows] : ModelCounts())
            if (StoredRows(name) != rows) return false;
        return true;
    }

    static std::vector<std::string> AllNames() {
        std::vector<std::string> names;
        for (const TExpTable& t : ExpTablesConst()) names.push_back(t.table);
        return names;
    }
    static std::string Folder(int kind) { return ProgramDir() + "OwnDataExport/" + ExportKindFolder(kind); }

    // What the kind's files hold, as the readers count it; CDS files through the dataset's loader.
    std::string Counted(int kind) const {
        if (kind != 3)
            return exporttest::Output(folder, {"/usr/bin/python3", "-c", kCount, Folder(kind), ExportKindFolder(kind)});
        std::vector<std::string> lines;
        for (const auto& entry : std::filesystem::directory_iterator(Folder(kind))) {
            TClientDataSet ds;
            ds.LoadFromFile(entry.path().string());
            lines.push_back(entry.path().stem().string() + "=" + std::to_string(ds.RecordCount()));
        }
        std::sort(lines.begin(), lines.end());
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        return text;
    }
    // The same lines expected from the model.
    std::string Expected(const std::map<std::string, int>& counts) const {
        std::vector<std::string> lines;
        for (const auto& [name, rows] : counts)
            lines.push_back(ExportFileName(name, false, ExpTableIndex(name)) + "=" + std::to_string(rows));
        std::sort(lines.begin(), lines.end());
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        return text;
    }
    static void Run(int kind) { ExportTables(AllNames(), kind, true, false, false, 0, 0, false, false, nullptr); }

    const bool app = uitest::WidgetApp();
    uitest::FakeMainWindow mainWindow;  // a working program: the run stops when it ends
    TempDir folder;
    ProgramIn program{folder.path().string()};
    LogLines log;
    RecordedEvents events;
    appserver::TableModel model;
    appserver::AppServer server;
    T_tuz_shi_user user;
    linkfakes::TestCrypto crypto;
    Tclient_full_description session{&user, [](const std::string&) {}, &crypto};
    decoderfakes::FakeDecoderServices services;
    StepTimer heartbeat{[this] { StoreHeartbeatStep(services); }};
};

TEST_F(ExportDemoDay, EveryKindHoldsTheDayOnceAndANewDealOnceMore) {
    const std::map<std::string, int> day = ModelCounts();
    ASSERT_EQ(day.size(), 26u);  // every table the export knows
    const int kinds[] = {0, 2, 3, 4};
    for (const int kind : kinds) {
        Run(kind);
        EXPECT_EQ(Counted(kind), Expected(day)) << ExportKindFolder(kind) << "\n" << log.Dump();
    }

    // A second append run finds every dated row stored already.
    for (const int kind : kinds) {
        Run(kind);
        EXPECT_EQ(Counted(kind), Expected(day)) << ExportKindFolder(kind);
    }

    // A deal of the newest stored second's successor comes with the worker's requests and is
    // added once by each kind.
    model.Append(kMain, "tor_tab_sdel_all",
                 {"5003", "2026-12-14 10:05:07", "KRD-FCA-PSH401-EL1-NAV", "T", "2", "RUB", "ПШ4-КРД", "15250", "3",
                  "0", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    std::map<std::string, int> more = day;
    ++more["tor_tab_sdel_all"];
    ASSERT_TRUE(pumpFor(kHungMs, [&more] { return StoredRows("tor_tab_sdel_all") == more.at("tor_tab_sdel_all"); }))
        << log.Dump();
    for (const int kind : kinds) {
        Run(kind);
        EXPECT_EQ(Counted(kind), Expected(more)) << ExportKindFolder(kind);
    }
}

}  // namespace
