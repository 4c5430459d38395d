#include "session/d_server.h"

#include <stdexcept>

#include "foundation/DebugLog.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/soob_struct.h"
#include "session/uds_packet.h"

namespace {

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
        layout->Post();
        return cl_create_message_from_ClientDataSet3(factory, layout.get(), "syst", "reco", fields.wservis,
                                                     fields.server);
    } catch (const std::exception& e) {
        LogError(e.what());
        return nullptr;
    }
}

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
