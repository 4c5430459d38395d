/*
 * Moves one record at a time from the incoming buffer to its handler. user_message_obrab checks
 * the session, thread, buffer and link, then dispatch_oldest takes the record and gives it to a
 * decoder local to the call. Dispatch first tries the rows that need the raw record, then decodes
 * and tries the rest; what nobody handles is logged. The count of live holds is the only state
 * kept here between calls, and it stops a nested dispatch before it touches the buffer.
 */
#include "session/client/user_message_obrab.h"

#include <QCoreApplication>
#include <QThread>
#include <stdexcept>

#include "foundation/DebugLog.h"
#include "net/TTCP_message.h"
#include "session/client/ApServ_work_util.h"
#include "session/client/Tclient_full_description.h"

namespace {

// Live TDispatchHolds; user-interface thread.
int gHolds = 0;

// Without an application object no thread qualifies, so the answer is false.
bool OnUserInterfaceThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void Log(const TSessionLogSink& log, const std::string& text) {
    if (log) log(text);
}

bool Is(const TMessageRecord& record, std::string_view clas, std::string_view tip) {
    return record.clas() == clas && record.tip() == tip;
}

bool IsSyst(const TMessageRecord& record, std::initializer_list<std::string_view> tips) {
    if (record.clas() != "syst") return false;
    const std::string tip = record.tip();
    for (const std::string_view t : tips)
        if (tip == t) return true;
    return false;
}

// An empty slot answers false, which sends the record to the log line; calling an empty
// std::function would throw instead. A handler that ran counts as having taken the record, since
// it returns nothing.
bool Call(const TDispatchSlots::RecordHandler& handler, TMessageRecord& record) {
    if (!handler) return false;
    handler(record);
    return true;
}

bool Call(const TDispatchSlots::DecoderHandler& handler, TTCP_message_obrab& decoder) {
    if (!handler) return false;
    handler(decoder);
    return true;
}

// Unhandled means that a raw row matched but its slot is empty: such a record goes straight to the
// log line and is never decoded. ToDecode means that no raw row matched.
enum class RawRow { Handled, Unhandled, ToDecode };

// Rows 1 to 3: records handled before decoding.
RawRow DispatchRaw(TMessageRecord& record, const TDispatchSlots& handlers, const TSessionLogSink& log) {
    if (Is(record, "tst ", "1   ")) {
        // Subtracted as int, so that a length shorter than the header shows as a negative number
        // rather than wrapping.
        Log(log, "tst: " + std::to_string(static_cast<int>(record.len()) - static_cast<int>(record.hlen())));
        return RawRow::Handled;
    }
    if (IsSyst(record, {"con1", "con2"}))
        return Call(handlers.soob_obrab_autorise, record) ? RawRow::Handled : RawRow::Unhandled;
    if (IsSyst(record, {"con5"}))
        return Call(handlers.cl_autorize_continue_message, record) ? RawRow::Handled : RawRow::Unhandled;
    return RawRow::ToDecode;
}

// Rows 4 to 6. False: the record is dropped (its line written).
bool Decode(TTCP_message_obrab& decoder) {
    if (!decoder.meso_into_param()) {
        // A parse failure counts as an error only once the trading systems are ready; before that
        // it is logged as debug.
        WriteLog(1, 1, "user_message_obrab: ошибка разбора сообщения " + tuz_message_header_text(decoder.record()),
                 ApServ_torg_systems_ready() ? "error" : "debug");
        return false;
    }
    // A body still enciphered means no trading system could decipher it; the decoder wrote
    // why, and no handler may read its data.
    const TMessageRecord* record = decoder.record();
    // All three conditions must hold for the drop: with no wservis, or with a replaced record, a
    // body still flagged goes on to the next steps.
    if ((record->flags() & MSG_FLAG_CRIPT_TELO) != 0 && !decoder.wservis.empty() && !decoder.replaced_record())
        return false;
    // The order matters: the context is found before deciphering uses it, and the record is tested
    // last because the code below and DispatchDecoded dereference it.
    if (!decoder.calculate_cripto_context(true) || !decoder.meso_addr_decript() || !decoder.record()) return false;
    // Read only after the deciphering step, so that the flag reflects its outcome.
    if (IsSyst(*decoder.record(), {"con7", "con8", "slis"}) && !decoder.enciphered) {
        WriteLog(1, 1, "user_message_obrab: сообщение не закрыто ключем: " + tuz_message_header_text(decoder.record()),
                 "error");
        return false;
    }
    return true;
}

// Rows 7 to 14. False: no handler took the record.
bool DispatchDecoded(TTCP_message_obrab& decoder, const TDispatchSlots& handlers) {
    TMessageRecord& record = *decoder.record();
    // A copy, so that the later rows can be tested without touching the record after a handler has
    // been given it.
    const std::string clas = record.clas();
    if (clas == "syst") {
        const std::string tip = record.tip();
        if (tip == "con8") return Call(handlers.tuz_autorize_receive_con8, record);
        if (tip == "rec0") return Call(handlers.cl_autorize_syst_rec0, decoder);
        if (tip == "rec1") return Call(handlers.cl_autorize_syst_rec1, decoder);
        if (tip == "txt1") return Call(handlers.cl_autorize_receive_syst_txt1, record);
        if (tip == "slis") return Call(handlers.d_server_input_soob, record);
        // A con7 that passed Decode ends here, as does any syst type without a row, and goes to
        // the log line. No syst record reaches the trading handlers below.
        return false;
    }
    // A table record that is refused, or has no slot, matches neither row below, so the function
    // answers false.
    if (clas == "tabl" && handlers.d_cl_obrab_message &&
        handlers.d_cl_obrab_message(record, decoder.context_index, decoder.enciphered))
        return true;
    if (clas == "torg" && handlers.ApServ_client1_new_soob && handlers.ApServ_client1_new_soob(decoder)) return true;
    return clas == "tor1" && handlers.ApServ_client1_tor1 && handlers.ApServ_client1_tor1(decoder);
}

void Dispatch(TTCP_message_obrab& decoder, const TDispatchSlots& handlers, const TSessionLogSink& log) {
    switch (DispatchRaw(*decoder.record(), handlers, log)) {
        case RawRow::Handled: return;
        case RawRow::Unhandled: break;
        case RawRow::ToDecode:
            // A dropped record and a handled one both finish here; only a decoded record that no
            // handler took goes on to the log line.
            if (!Decode(decoder) || DispatchDecoded(decoder, handlers)) return;
            break;
    }
    // The decoder may no longer hold a current record at this point; the one it replaced then
    // supplies the text.
    const TMessageRecord* record = decoder.record() ? decoder.record() : decoder.replaced_record();
    Log(log, " IN::" + tuz_message_header_text(record) + " :: " + TTCP_message::get_message_text(record));
}

}  // namespace

// A counter rather than a flag, so that nested holds work: dispatch resumes only when the last one
// is gone. Destruction itself dispatches nothing; waiting records need a further call.
TDispatchHold::TDispatchHold() { ++gHolds; }

TDispatchHold::~TDispatchHold() { --gHolds; }

bool dispatch_held() { return gHolds > 0; }

bool dispatch_oldest(Tcl_obrab_DataModule& buffer, bool linkReady, TDecoderServices& services,
                     const TDispatchSlots& handlers, const TSessionLogSink& log) {
    // Must come before take, which removes a record, or frees them all when the link is down.
    // While held, even the records of a dropped link stay in the buffer.
    if (dispatch_held()) return false;
    PMessageRecord record = buffer.take(linkReady);
    if (!record) return false;
    // This call's own decoder: a handler that pumps and re-enters works in another.
    TTCP_message_obrab decoder(services);
    decoder.set_record(std::move(record));
    try {
        Dispatch(decoder, handlers, log);
    } catch (const std::exception& e) {
        // The record has already left the buffer, so a failing one is not tried again. Exceptions
        // not derived from std::exception pass to the caller.
        Log(log, e.what());
    }
    // Counted after the handler ran, so it includes new arrivals and nested dispatches: of three
    // records, one taken here and one by a nested call leave 1, and the answer is true.
    return buffer.count() > 0;
}

bool user_message_obrab(TDecoderServices& services) {
    Tclient_full_description* session = ClientSession();
    // Thrown outside the try block of dispatch_oldest, so this reaches the caller, whichever
    // thread called.
    if (!session) throw std::runtime_error("Error: Tuser_obrab.Execute: не определен пользователь");
    if (!OnUserInterfaceThread()) {
        WriteLog(1, 1, "Error: user_message_obrab: вызов не из потока интерфейса пользователя", "error");
        return false;
    }
    if (!session->buffer()) {
        Log(session->log(), "Error: Tclient_obrab.Execute: не определены данные пользователя");
        return false;
    }
    if (!session->link()) {
        Log(session->log(), "Error: Tclient_obrab.Execute: не определен коммуникационный процесс");
        return false;
    }
    // The link's state is read afresh for each dispatch; a link that is not ready makes this call
    // empty the buffer and return false unless new records arrive meanwhile.
    return dispatch_oldest(*session->buffer(), session->link()->is_ready(), services, session->handlers,
                           session->log());
}
