/*
 * Turns a message record into an open dataset in one pass: version check, body lookup, body-kind
 * check, then the packet reader. Both output strings are cleared first, so after a null result the
 * error text separates an empty body from a refusal.
 */
#include "session/d_cl_obrab.h"

#include <stdexcept>

#include "net/TTCP_message.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/uds_packet.h"

namespace {

// The body kind of a version-6 record that carries a dataset.
constexpr std::uint8_t kDatasetBody = 2;

}  // namespace

std::unique_ptr<TClientDataSet> d_cl_obrab_DATASET_from_message(const TMessageRecord* record, std::string& soprov,
                                                                std::string& error) {
    soprov.clear();
    error.clear();
    if (!record) {
        error = "нет сообщения";
        return nullptr;
    }
    try {
        const int ver = record->ver();
        if (ver != 3 && ver != 6) {
            error = " версия сообщения <>3 и <>6 ";
            return nullptr;
        }
        std::int32_t length = 0;
        std::int32_t offset = 0;
        // The call fills length and offset; the packet is then read from data for length bytes.
        const std::uint8_t* data = tuz_get_message_param(record, length, offset);
        if (ver == 6 && record->U8(msgoff::dtip) != kDatasetBody) {
            error = "тело сообщения не содержит DATASET (вид тела " + std::to_string(record->U8(msgoff::dtip)) + ")";
            return nullptr;
        }
        // An empty body leaves here with error still blank. The test also keeps a negative length
        // from turning into a huge size_t in the cast below.
        if (!data || length <= 0) return nullptr;
        std::unique_ptr<TClientDataSet> dataset;
        const TUdsResult code = uds_packet_read(2, data, static_cast<std::size_t>(length), dataset, soprov);
        if (code != UDS_OK) {
            error = "ошибка формирования DATASET из сообщения (" + std::to_string(code) + ":" + std::to_string(length) +
                    ") " + tuz_message_header_text(record);
            return nullptr;
        }
        return dataset;
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}
