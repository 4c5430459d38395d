/*
 * Turns one received record into the values its handlers read, and deciphers its body or its
 * addressed part on the way. The steps build on each other: meso_into_param fills the names and
 * numbers, calculate_cripto_context looks up a slot by them, and meso_addr_decript deciphers under
 * that slot. Deciphering puts another record in place of the old one, so the data pointer, length
 * and offset are taken anew by Locate after each replacement. Keys, contexts and the deciphering
 * itself come from the services object, which the decoder does not own and which must outlive it.
 */
#include "session/client/TTCP_message_obrab.h"

#include <stdexcept>
#include <utility>

#include "foundation/DebugLog.h"
#include "net/TTCP_message.h"
#include "session/client/ApServ_work_util.h"

namespace {

void LogError(const std::string& text) { WriteLog(1, 1, text, "error"); }

// The version of a record; 0 (no version) for a record without even that byte.
int Version(const TMessageRecord& record) { return record.Size() > 0 ? record.Data()[0] : 0; }

}  // namespace

TTCP_message_obrab::TTCP_message_obrab(TDecoderServices& services) : services_(&services) { reset(); }

TTCP_message_obrab::TTCP_message_obrab(TDecoderServices& services, PMessageRecord record, std::int32_t contextIndex)
    : TTCP_message_obrab(services) {
    // The delegated constructor has already run reset, which would wipe both values, so they are
    // set after it.
    record_ = std::move(record);
    context_index = contextIndex;
}

TTCP_message_obrab::TTCP_message_obrab(TTCP_message_obrab&& other) noexcept
    : TTCP_message_values(std::move(other)),
      cripto_options(other.cripto_options),
      cripto_option_bits(other.cripto_option_bits),
      services_(other.services_),
      record_(std::move(other.record_)),
      replaced_(std::move(other.replaced_)),
      refusal_(std::move(other.refusal_)) {
    // Moving copies plain members such as data, soob and context_index, so without this the source
    // would still point into a record it no longer owns. Its services pointer stays, so it can be
    // reset and used again.
    other.clear();
}

TTCP_message_obrab& TTCP_message_obrab::operator=(TTCP_message_obrab&& other) noexcept {
    // Without this test, moving a decoder onto itself would end in clear and lose the record.
    if (this == &other) return *this;
    TTCP_message_values::operator=(std::move(other));
    cripto_options = other.cripto_options;
    cripto_option_bits = other.cripto_option_bits;
    services_ = other.services_;
    record_ = std::move(other.record_);
    replaced_ = std::move(other.replaced_);
    refusal_ = std::move(other.refusal_);
    other.clear();
    return *this;
}

void TTCP_message_obrab::reset() {
    clear();
    cripto_options = services_->autorize_cripto_option_bits();
    // With options 3 the bits are 3 << 24 = 0x03000000; with 0 they are 0. DecipherBody passes
    // them on with the body key.
    cripto_option_bits = cripto_options << 24;
}

void TTCP_message_obrab::clear() noexcept {
    record_.reset();
    replaced_.reset();
    // The cast limits the assignment to the base part, so the crypto options and the services
    // pointer survive a clear.
    static_cast<TTCP_message_values&>(*this) = TTCP_message_values{};
    refusal_.clear();
}

void TTCP_message_obrab::set_record(PMessageRecord record) {
    clear();
    record_ = std::move(record);
}

std::string TTCP_message_obrab::service_after_slash(const std::string& wservis) {
    const std::size_t slash = wservis.find('/');
    // Only the first slash divides: "A/B/C" gives "B/C".
    return slash == std::string::npos ? std::string() : wservis.substr(slash + 1);
}

bool TTCP_message_obrab::meso_into_param() {
    refusal_.clear();
    if (!record_) {
        refusal_ = "нет сообщения";
        return false;
    }
    // Every field read below is checked against the record: a malformed record raises here and
    // is refused, whatever it claims.
    try {
        const int ver = Version(*record_);
        switch (ver) {
            // Version 1 has no address values to read; only its data is located.
            case 1: break;
            case 2: ReadNamed(); break;
            case 3:
            case 6:
                ReadNamed();
                ReadClient();
                break;
            case 4:
                server = record_->ShortStr(msgoff::server4);
                thread_n = record_->I32(msgoff::thread_n);
                thread_a = record_->I32(msgoff::thread_a);
                if (!ReadTipCodes()) return false;
                break;
            case 5:
                if (!ReadTipCodes()) return false;
                break;
            default: refusal_ = "неизвестный формат сообщения " + std::to_string(ver); return false;
        }
        // Runs before the body is deciphered, so a record with a bad data length is refused
        // without asking for a key.
        Locate();
        if (!wservis.empty() && (record_->flags() & MSG_FLAG_CRIPT_TELO) != 0) DecipherBody();
        return true;
    } catch (const std::exception& e) {
        // Nothing may point at data of a refused record, nor into the one a deciphered copy
        // replaced.
        data = nullptr;
        data_len = 0;
        data_offset = 0;
        // Names and numbers read before the failure keep their values, so after a false answer
        // they may be only partly filled.
        refusal_ = e.what();
        return false;
    }
}

void TTCP_message_obrab::ReadNamed() {
    wservis = record_->ShortStr(msgoff::wservis);
    server = record_->ShortStr(msgoff::server);
}

void TTCP_message_obrab::ReadClient() {
    thread_n = record_->I32(msgoff::cl_n);
    thread_a = record_->I32(msgoff::cl_a);
    sour = record_->ShortStr(msgoff::sour);
    user_n = record_->I32(msgoff::sour_n);
    context_n = record_->I32(msgoff::sour_a);
}

bool TTCP_message_obrab::ReadTipCodes() {
    // The pair of -1 marks the record as a server's: calculate_cripto_context then searches with
    // side 's'.
    user_n = -1;
    context_n = -1;
    tip_soob = record_->tip_soob();
    tip_servis = record_->tip_servis();
    // Only the service code decides refusal below; the result of this lookup is not checked here.
    soob = get_soob_from_nomer(tip_soob);
    wservis = ApServ_get_wkod(tip_servis);
    if (wservis.empty()) {
        refusal_ = "неизвестный код сервиса " + std::to_string(tip_servis);
        return false;
    }
    sour = service_after_slash(wservis);
    return true;
}

void TTCP_message_obrab::Locate() {
    std::int32_t length = 0;
    std::int32_t offset = 0;
    // Works on locals, so the members change only once the length has passed the check.
    std::uint8_t* at = tuz_get_message_param(record_.get(), length, offset);
    // A negative length is no data of any size: the record is malformed.
    if (length < 0) throw std::runtime_error("отрицательная длина данных " + std::to_string(length));
    data = at;
    data_len = length;
    data_offset = offset;
}

void TTCP_message_obrab::DecipherBody() {
    // Asking also makes the found trading system the current one. When none is found the record is
    // not refused: meso_into_param still answers true, with the data as it arrived.
    const std::optional<std::string> key = services_->get_torg(wservis);
    if (!key) {
        LogError("TTCP_message_obrab.meso_into_param: не найдена торговая система по сервису " + wservis);
        return;
    }
    // Without a deciphered copy (the routine logged why) the data stays as it came.
    PMessageRecord plain = services_->t_message_set_cript_telo('2', *record_, *key, cripto_option_bits);
    if (!plain) return;
    // The old record is kept rather than freed, and must be moved away before record_ takes the
    // copy. Until Locate runs, data still points into the old one; if Locate raises, the handler
    // in meso_into_param clears the pointer.
    replaced_ = std::move(record_);
    record_ = std::move(plain);
    Locate();
}

bool TTCP_message_obrab::calculate_cripto_context(bool report) {
    // Cleared first, so that an early return cannot leave the slot of an earlier lookup.
    context_index = -1;
    // Without a record there is nothing to look up; the dispatcher drops the empty decoder.
    if (!record_) return true;
    const int ver = Version(*record_);
    // Versions 1 and 2 carry no context numbers, so they pass with slot -1 even when reporting.
    if (ver < 3 || ver > 6) return true;
    // Both numbers must be -1 for the server side; -1 and 5 still search as a client. Versions 4
    // and 5 come out as 's' because ReadTipCodes sets both.
    const char side = user_n == -1 && context_n == -1 ? 's' : 'c';
    context_index = services_->find_contecst(user_n, context_n, sour, sour, "?", side);
    // Without reporting, a failed lookup shows only as a negative context_index.
    if (!report) return true;
    if (context_index < 0) {
        LogError("calculate_cripto_context: не найден контекст криптозащиты по сообщению " +
                 tuz_message_header_text(record_.get()));
        return false;
    }
    if (!services_->item_ready(context_index)) {
        LogError("calculate_cripto_context: не авторизован криптоконтекст по сообщению " +
                 tuz_message_header_text(record_.get()));
        LogError("                        : " + services_->autorize_item_text(context_index));
        return false;
    }
    return true;
}

bool TTCP_message_obrab::meso_addr_decript() {
    enciphered = false;
    // A record that ends before the flags byte has no flags to test and is left as it is.
    if (!record_ || record_->Size() <= msgoff::flags) return true;
    const std::uint8_t flags = record_->flags();
    // Bit 0 is the sender's claim; it counts only on a record that this terminal deciphered.
    if ((flags & MSG_FLAG_ADDR_PLAIN) != 0 && record_->deciphered_whole()) {
        enciphered = true;
        return true;
    }
    if ((flags & MSG_FLAG_CRIPT_DATA) == 0) return true;
    if (context_index < 0) {
        LogError(std::string("meso_addr_decript: ") + "отсутствует контекст криптозащиты");
        LogError("              soob=" + tuz_message_header_text(record_.get()));
        return false;
    }
    // The data moved: nothing may point into the enciphered record once it is gone.
    data = nullptr;
    data_len = 0;
    data_offset = 0;
    // Ownership passes to the call, which answers the record to use from here on.
    record_ = services_->t_message_set_cript3('2', std::move(record_), context_index);
    if (!record_) return true;
    enciphered = true;
    try {
        // The deciphered data is checked like any other; if it does not fit its record, data stays
        // null and the answer is false.
        Locate();
    } catch (const std::exception& e) {
        LogError(std::string("meso_addr_decript: ") + e.what());
        LogError("              soob=" + tuz_message_header_text(record_.get()));
        return false;
    }
    return true;
}
