// "tabl" records arrive from the network and change the local store: whatever their body and
// accompanying string, the handler must apply them or refuse them, never crash, and leave the
// store's tables and requests whole. The first byte picks the record's code, the rest is its
// body (a dataset packet, whose checksum is made right so that the sections behind it are
// explored). Each input meets a fresh store with a described memory table T of group W and a
// waited request 1 of the procedure P.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "net/TTCP_message.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_cl_obrab.h"
#include "session/store/d_server.h"
#include "session/wire/uds_wire.h"
#include "tests/fuzz/FuzzLog.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

std::string WithChecksum(const std::uint8_t* data, std::size_t size) {
    std::string p(reinterpret_cast<const char*>(data), size);
    TUdsHeader h;
    if (uds_read_header(reinterpret_cast<const std::uint8_t*>(p.data()), p.size(), h) != UDS_OK) return p;
    uds_checksum(reinterpret_cast<const std::uint8_t*>(p.data()), h.PacketLen(), h.checksum0, h.checksum1);
    uds_put_header(reinterpret_cast<std::uint8_t*>(p.data()), h);
    return p;
}

constexpr const char* kTips[] = {"sen1", "sen2", "err1", "skey", "0001"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzQuietLog();
    if (size == 0 || size > 60000) return 0;
    xran_create(nullptr, nullptr);
    Ttuz_database_xran& store = *tuz_database_xran();
    auto t = std::make_shared<Td_table_description>("T", "S", "W");
    t->tip_xran = 1;
    t->tip_work = "u";
    store.AddTable(t);
    auto p = std::make_shared<Td_table_description>("P", "S", "W");
    p->tip_table = 1;
    store.AddTable(p);
    const auto z = store.new_zapros(p, "x");
    z->waited = true;
    z->state = TZaprosState::Sent;

    const std::string body = WithChecksum(data + 1, size - 1);
    TTCP_message factory;
    PMessageRecord record = factory.create_message3_from_array(
        "tabl", kTips[data[0] % std::size(kTips)], static_cast<std::int32_t>(body.size()), body.data(), "W", "APSERV");
    if (record) {
        (void)d_cl_obrab_message(record.get(), 1, false);
        // Whatever came, the table's rows and the request's answer can still be walked.
        if (TClientDataSet* ds = t->get_dataset())
            for (ds->First(); !ds->Eof(); ds->Next()) Require(ds->FieldCount() > 0);
        if (z->answer) Require(z->answer->RecordCount() >= 0);
        Require(!t->Loading() || t->state.load() != TTableState::Refused);
    }
    xran_free();
    return 0;
}
