// Records arrive from the network: whatever the bytes, the decoder fills its values or refuses
// the record, never reads outside it, and the data it answers lies inside the record it holds.
// Only what this terminal deciphered counts as enciphered. The same record then goes through
// the dispatcher, whose handlers check what they are given: every record leaves the buffer.
//
// The first byte chooses what the services answer (bit 0: a context is found, 1: it is
// authorised, 2: the trading systems hold body keys, 3: the crypto options, 4: the link
// deciphered the record whole); the rest is the record.
#include "session/client/TTCP_message_obrab.h"
#include "session/client/cl_client_data.h"
#include "session/client/user_message_obrab.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/fuzz/FuzzLog.h"
#include "tests/session/DecoderFakes.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void RequireInside(const TTCP_message_obrab& d) {
    Require(d.data_len >= 0);
    if (!d.data) return;
    Require(d.record() != nullptr);
    Require(d.data_offset >= 0 && d.data == d.record()->Data() + d.data_offset);
    Require(static_cast<std::size_t>(d.data_offset) + static_cast<std::size_t>(d.data_len) <= d.record()->Size());
}

// The log swallows the lines; the registry of message types knows two types and two services.
struct Setup {
    Setup() { FuzzQuietLog(); }
    decoderfakes::FakeTypeRegistry registry;
};

void Configure(decoderfakes::FakeDecoderServices& services, std::uint8_t options) {
    services.slot = (options & 1) ? 4 : -1;
    if (options & 2) services.readySlots.insert(4);
    if (options & 4) services.bodyKeys = {{"TORG_CB", "k"}, {"TORG_COM/MAIN", "k"}};
    services.options = (options & 8) ? 3 : 0;
}

// Every slot checks the record or decoder it gets; the trading ones answer false, so that the
// record goes on to the last row.
TDispatchSlots CheckingSlots() {
    TDispatchSlots handlers;
    const auto record = [](TMessageRecord& r) { Require(r.Size() >= kMsgHeaderLen); };
    const auto decoder = [](TTCP_message_obrab& d) { RequireInside(d); };
    const auto answer = [](TTCP_message_obrab& d) {
        RequireInside(d);
        return false;
    };
    handlers.soob_obrab_autorise = record;
    handlers.cl_autorize_continue_message = record;
    handlers.tuz_autorize_receive_con8 = record;
    handlers.cl_autorize_syst_rec0 = decoder;
    handlers.cl_autorize_syst_rec1 = decoder;
    handlers.cl_autorize_receive_syst_txt1 = record;
    handlers.d_server_input_soob = record;
    handlers.d_cl_obrab_message = [](TMessageRecord& r, std::int32_t, bool) {
        Require(r.Size() >= kMsgHeaderLen);
        return false;
    };
    handlers.ApServ_client1_new_soob = answer;
    handlers.ApServ_client1_tor1 = answer;
    return handlers;
}

void Dispatch(const std::uint8_t* data, std::size_t size, std::uint8_t options,
              decoderfakes::FakeDecoderServices& services) {
    static const TDispatchSlots handlers = CheckingSlots();
    // The link hands on only records that pass its wire check.
    std::string refusal;
    if (!tuz_message_check(data + 1, size - 1, refusal)) return;
    Tcl_obrab_DataModule buffer;
    auto record = std::make_unique<TMessageRecord>(data + 1, size - 1);
    record->set_deciphered_whole((options & 16) != 0);
    buffer.message_add(std::move(record));
    const bool more = dispatch_oldest(buffer, true, services, handlers, [](const std::string&) {});
    Require(!more);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    if (size < 1) return 0;
    const std::uint8_t options = data[0];
    {
        decoderfakes::FakeDecoderServices services;
        Configure(services, options);
        Dispatch(data, size, options, services);
    }
    decoderfakes::FakeDecoderServices services;
    Configure(services, options);

    auto record = std::make_unique<TMessageRecord>(data + 1, size - 1);
    record->set_deciphered_whole((options & 16) != 0);
    TTCP_message_obrab d(services);
    d.set_record(std::move(record));
    const bool decoded = d.meso_into_param();
    Require(decoded == d.refusal().empty());
    RequireInside(d);
    if (!decoded) return 0;

    const bool markedPlain = (d.record()->flags() & MSG_FLAG_ADDR_PLAIN) && d.record()->deciphered_whole();
    (void)d.calculate_cripto_context(true);
    const bool deciphered = d.meso_addr_decript();
    RequireInside(d);
    if (deciphered && d.enciphered) Require(markedPlain || !services.cript3Slots.empty());
    d.clear();
    Require(d.record() == nullptr && d.replaced_record() == nullptr && d.data == nullptr);
    return 0;
}
