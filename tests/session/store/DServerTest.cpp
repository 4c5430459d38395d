// Records that carry a one-row dataset: the address block that the application server routes
// by, and the reconnect and goodbye records read back field by field from their packets.

#include "session/store/d_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/ClientDataSet.h"
#include "session/wire/soob_struct.h"
#include "session/wire/uds_packet.h"

namespace {

// The dataset that a record's packet carries, positioned on its row.
std::unique_ptr<TClientDataSet> ReadBack(const TMessageRecord& record) {
    // Both are filled by the call below; only the length is passed on, since the returned pointer
    // already marks where the packet starts.
    std::int32_t length = 0;
    std::int32_t offset = 0;
    const std::uint8_t* data = tuz_get_message_param(&record, length, offset);
    std::unique_ptr<TClientDataSet> dataset;
    std::string text;
    EXPECT_NE(data, nullptr);
    // EXPECT_NE records a failure but doesn't leave the function, so this guard keeps a null
    // pointer from the packet reader. The caller then gets whatever the dataset holds, null if
    // nothing was read, and its ASSERT_TRUE(row) ends the test.
    if (data) {
        EXPECT_EQ(uds_packet_read(2, data, static_cast<std::size_t>(length), dataset, text), UDS_OK);
    }
    return dataset;
}

// Lists the names by field index, so comparing the result with a literal list checks the order and
// number of the columns as well as their spelling.
std::vector<std::string> Names(TClientDataSet& dataset) {
    std::vector<std::string> names;
    for (int i = 0; i < dataset.FieldCount(); ++i) names.push_back(dataset.Fields(i).FieldName());
    return names;
}

}  // namespace

// The service name decides the source numbers: "TORG_CB" must give -2 in both sour_n and sour_a,
// and "?" must give -3, while cl_n and cl_a stay -1 in either case.
TEST(DServer, AddressedRecordNamesServerServiceAndSource) {
    struct Case {
        const char* wservis;
        std::int32_t source;
    };
    TTCP_message factory;
    for (const Case c : {Case{"TORG_CB", -2}, Case{"?", -3}}) {
        SCOPED_TRACE(c.wservis);
        std::unique_ptr<TClientDataSet> layout = soob_struct_param();
        layout->Append();
        layout->FieldByName("param").SetAsString("x");
        // Post completes the row that Append opened, so the dataset holds a finished row when the
        // record is built from it.
        layout->Post();
        PMessageRecord r =
            cl_create_message_from_ClientDataSet3(factory, layout.get(), "syst", "end0", c.wservis, "APSERV");
        // A null record here ends the whole test, not just this pass, because the lines below
        // dereference it.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->ver(), 3);
        EXPECT_EQ(r->clas(), "syst");
        EXPECT_EQ(r->tip(), "end0");
        EXPECT_EQ(r->ShortStr(msgoff::server), "APSERV");
        EXPECT_EQ(r->ShortStr(msgoff::wservis), c.wservis);
        EXPECT_EQ(r->ShortStr(msgoff::sour), "");
        EXPECT_EQ(r->I32(msgoff::cl_n), -1);
        EXPECT_EQ(r->I32(msgoff::cl_a), -1);
        EXPECT_EQ(r->I32(msgoff::sour_n), c.source);
        EXPECT_EQ(r->I32(msgoff::sour_a), c.source);
    }
}

// A null dataset must yield an empty pointer, which callers can test before use, and not a record
// without data.
TEST(DServer, NoDatasetGivesNoRecord) {
    TTCP_message factory;
    EXPECT_FALSE(cl_create_message_from_ClientDataSet3(factory, nullptr, "syst", "end0", "S", "APSERV"));
}

TEST(DServer, ReconnectRecordCarriesTheLayoutsFields) {
    TTCP_message factory;
    TLinkReconnect fields;
    fields.thread_n = 12;
    fields.thread_a = 34;
    fields.nomer_input = 6400;
    fields.user = "Иванов";
    fields.server = "APSERV";
    // A TDateTime counts days, with the time as a fraction: 10:30 adds 10.5 / 24 = 0.4375 to the
    // whole number of the date.
    fields.dat = EncodeDate(2026, 12, 12) + EncodeTime(10, 30, 0, 0);
    fields.wservis = "SYSSERV";
    PMessageRecord r = link_reconnect_record(factory, fields);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->clas(), "syst");
    EXPECT_EQ(r->tip(), "reco");
    // The service travels in the address block alone; the row's columns below have no wservis,
    // whereas the server's name appears in both places.
    EXPECT_EQ(r->ShortStr(msgoff::wservis), "SYSSERV");
    EXPECT_EQ(r->ShortStr(msgoff::server), "APSERV");
    std::unique_ptr<TClientDataSet> row = ReadBack(*r);
    ASSERT_TRUE(row);
    EXPECT_EQ(Names(*row), (std::vector<std::string>{"thread_n", "thread_a", "nomer_input", "user", "server",
                                                     "my_server", "tip", "dat"}));
    EXPECT_EQ(row->RecordCount(), 1);
    EXPECT_EQ(row->FieldByName("thread_n").AsInteger(), 12);
    EXPECT_EQ(row->FieldByName("thread_a").AsInteger(), 34);
    EXPECT_EQ(row->FieldByName("nomer_input").AsInteger(), 6400);
    EXPECT_EQ(row->FieldByName("user").AsString(), "Иванов");
    EXPECT_EQ(row->FieldByName("server").AsString(), "APSERV");
    // The test sets neither my_server nor tip, yet both columns must be present, with an empty
    // string and "c".
    EXPECT_EQ(row->FieldByName("my_server").AsString(), "");
    EXPECT_EQ(row->FieldByName("tip").AsString(), "c");
    // The comparison allows only rounding error, so a packet that kept the date but lost the time
    // of day would fail.
    EXPECT_DOUBLE_EQ(row->FieldByName("dat").AsDateTime(), fields.dat);
}

TEST(DServer, GoodbyeRecordCarriesTheUsersName) {
    TTCP_message factory;
    PMessageRecord r = link_goodbye_record(factory, "Петров", "SYSSERV", "APSERV");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->tip(), "end0");
    std::unique_ptr<TClientDataSet> row = ReadBack(*r);
    ASSERT_TRUE(row);
    // Unlike the reconnect row, which has a user column, the goodbye row has one column, param,
    // and the user's name goes there.
    EXPECT_EQ(Names(*row), std::vector<std::string>{"param"});
    EXPECT_EQ(row->FieldByName("param").AsString(), "Петров");
}
