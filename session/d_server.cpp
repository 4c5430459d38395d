/*
 * Builds records that carry a dataset and sends them over the session's link. A dataset is written
 * to a packet, the packet becomes the data of a record, and the record is addressed. The senders
 * take the link from the process-wide session, either directly or by way of a crypto slot that
 * supplies the server name and may have the body enciphered. A failed build comes back as a null
 * record, which the senders test before going further.
 */
#include "session/d_server.h"

#include <cstdio>
#include <stdexcept>

#include "foundation/DebugLog.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/Tautorize_work_cesh.h"
#include "session/Tclient_full_description.h"
#include "session/soob_struct.h"
#include "session/uds_packet.h"

namespace {

// The prefix is fixed, so failures in the reconnect and goodbye builders below are logged under
// this name too.
void LogError(const std::string& text) { WriteLog(1, 1, "cl_create_message_from_ClientDataSet3: " + text, "error"); }

}  // namespace

PMessageRecord cl_create_message_from_ClientDataSet3(const TTCP_message& factory, TClientDataSet* dataset,
                                                     std::string_view clas, std::string_view tip,
                                                     std::string_view wservis, std::string_view server) {
    try {
        std::string packet;
        if (uds_packet_write(2, {}, dataset, packet) != UDS_OK) {
            LogError("ошибка формирования тела сообщения");
            return nullptr;
        }
        // A writer that reports success may still leave nothing to send, and an empty packet is
        // refused here so that no record of zero length is made.
        if (packet.empty()) {
            LogError("получена пустая область памяти");
            return nullptr;
        }
        PMessageRecord record = factory.create_message3_from_array(clas, tip, static_cast<std::int32_t>(packet.size()),
                                                                   packet.data(), wservis, server);
        if (!record) {
            LogError("не создано сообщение");
            return nullptr;
        }
        tuz_message_address(record.get(), server, wservis, true);
        return record;
    } catch (const std::exception& e) {
        LogError(e.what());
        return nullptr;
    }
}

bool cl_send_create_message_from_ClientDataSet3(TClientDataSet* dataset, std::string_view clas, std::string_view tip,
                                                std::string_view wservis, std::string_view server) {
    // Logs and returns false in one expression, so a failing step can be written as a plain return
    // or as the right side of an "or".
    const auto fail = [](const char* error) {
        WriteLog(1, 1, std::string("cl_send_create_message_from_ClientDataSet3: ") + error, "error");
        return false;
    };
    Tclient_full_description* session = ClientSession();
    TDataTCP* link = session ? session->link() : nullptr;
    // Without a session or a link there is no factory to build with. The record then stays null,
    // and the next test returns before link is dereferenced.
    PMessageRecord record =
        link ? cl_create_message_from_ClientDataSet3(link->get_factory(), dataset, clas, tip, wservis, server)
             : nullptr;
    if (!record) return fail("не создано сообщение");
    return link->send_message(std::move(record)) || fail("ошибка отправки ");
}

bool cl_send_create_crmessage_from_ClientDataSet3(TClientDataSet* dataset, std::string_view clas, std::string_view tip,
                                                  bool encipherBody, std::int32_t slot, std::string_view wservis) {
    std::string error;
    try {
        Tautorize_work_cesh* cache = autorize_work_cesh();
        // With no cache the item is null as well, so the cache is tested before the item below;
        // otherwise a missing cache would be reported as a wrong slot number.
        const TAutorizeItem item = cache ? cache->get_item(slot) : nullptr;
        Tclient_full_description* session = ClientSession();
        TDataTCP* link = session ? session->link() : nullptr;
        if (!cache) {
            error = "autorize_work_cesh.mas=nil";
        } else if (!item) {
            char text[96];
            std::snprintf(text, sizeof text, "не верен номер криптоконтекста (%d)", slot);
            error = text;
        } else if (PMessageRecord record =
                       link ? cl_create_message_from_ClientDataSet3(link->get_factory(), dataset, clas, tip, wservis,
                                                                    autorize_item_server_name(item.get()))
                            : nullptr) {
            // The slot is looked up again inside this call and the record is addressed anew. Its
            // failures are logged there, so nothing is added to the log here.
            return cl_send_crmessage(std::move(record), wservis, slot, true, encipherBody);
        } else {
            error = "не создано сообщение";
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    WriteLog(1, 1, "cl_send_create_crmessage_from_ClientDataSet3: " + error, "error");
    return false;
}

// The record is consumed whatever the outcome, so a caller that gets false has to build a new one
// before trying again.
bool cl_send_crmessage(PMessageRecord record, std::string_view wservis, std::int32_t slot, bool client,
                       bool encipherBody) {
    if (!record) return false;
    std::string error;
    try {
        Tautorize_work_cesh* cache = autorize_work_cesh();
        const TAutorizeItem item = cache ? cache->get_item(slot) : nullptr;
        const std::string server = autorize_item_server_name(item.get());
        Tclient_full_description* session = ClientSession();
        TDataTCP* link = session ? session->link() : nullptr;
        if (!item) {
            error = "неверен номер криптоконтекста " + std::to_string(slot);
        } else if (server.empty() || server == "?") {
            // An empty name and "?" both count as no destination. The item is tested earlier, so a
            // bad slot number gets its own message.
            error = "не найден сервер назначения по контексту " + std::to_string(slot);
        } else {
            tuz_message_address(record.get(), server, wservis, client);
            // Enciphering swaps the record for the one returned, and null means that it failed,
            // which the next test catches before the send. Addressing is done first, on the record
            // that goes into the enciphering.
            if (encipherBody) record = autorize_cript3_out(item.get(), std::move(record));
            if (!record)
                error = "ошибка криптования: get_cripto_telo3 " + std::to_string(slot);
            else if (!link || !link->send_message(std::move(record)))
                error = "ошибка отправки ";
            else
                return true;
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    WriteLog(1, 1, "cl_send_crmessage: " + error, "error");
    return false;
}

PMessageRecord link_reconnect_record(const TTCP_message& factory, const TLinkReconnect& fields) {
    try {
        std::unique_ptr<TClientDataSet> layout = soob_struct_reco();
        layout->Append();
        layout->FieldByName("thread_n").SetAsInteger(fields.thread_n);
        layout->FieldByName("thread_a").SetAsInteger(fields.thread_a);
        layout->FieldByName("nomer_input").SetAsInteger(fields.nomer_input);
        layout->FieldByName("user").SetAsString(fields.user);
        layout->FieldByName("server").SetAsString(fields.server);
        layout->FieldByName("my_server").SetAsString("");
        layout->FieldByName("tip").SetAsString("c");
        layout->FieldByName("dat").SetAsDateTime(fields.dat);
        // The row has to be posted before the packet is written: until then its values sit in the
        // edit buffer.
        layout->Post();
        return cl_create_message_from_ClientDataSet3(factory, layout.get(), "syst", "reco", fields.wservis,
                                                     fields.server);
    } catch (const std::exception& e) {
        LogError(e.what());
        return nullptr;
    }
}

// Follows the path of the reconnect record with a single field. An exception while the row is
// filled is logged and gives null, as a failed build does, so the caller must test the result.
PMessageRecord link_goodbye_record(const TTCP_message& factory, const std::string& user, const std::string& wservis,
                                   const std::string& server) {
    try {
        std::unique_ptr<TClientDataSet> layout = soob_struct_param();
        layout->Append();
        layout->FieldByName("param").SetAsString(user);
        layout->Post();
        return cl_create_message_from_ClientDataSet3(factory, layout.get(), "syst", "end0", wservis, server);
    } catch (const std::exception& e) {
        LogError(e.what());
        return nullptr;
    }
}
