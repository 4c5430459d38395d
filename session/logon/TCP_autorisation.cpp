/*
 * Runs the client's logon exchange over a connected link and handles the server's replies to it.
 * TCP_autorisation opens a context in the process-wide cache, sends the first token and pumps
 * messages; while it pumps, the handlers advance the same context and move the link's state, and
 * that state alone ends the wait and decides the result. Con5 records carry tokens back and forth,
 * con1 or con2 closes the exchange, and con7 with con8 fetch a credential when the application
 * server is a different server. The handlers turn exceptions into log lines, so a bad record does
 * not unwind into the dispatcher. cl_autorize_install has to run first, or no answer reaches them.
 */
#include "session/logon/TCP_autorisation.h"

#include <chrono>
#include <memory>
#include <stdexcept>

#include "foundation/DebugLog.h"
#include "foundation/mxFiles.h"
#include "net/T_TCPClient.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_server.h"
#include "session/wire/soob_struct.h"
#include "session/wire/uds_packet.h"

// Reset at the start of each con1 or con2 and set again only by a refusal whose text names an
// outdated client, so it reflects the last answer handled.
std::atomic<bool> client_outdated{false};

namespace {

// A logon answered within five seconds finishes without the connect panel ever appearing.
constexpr std::chrono::milliseconds kPanelAfter{5000};
// The socket is closed when the server has not answered by then, whatever the connect limit.
constexpr std::chrono::milliseconds kCloseAfter{120000};
// TDateTime counts in days, so one second is 1/86400 of a day, and a time-out of 15 seconds
// becomes about 0.000174.
constexpr TDateTime kSecond = 1.0 / 86400.0;

void Log(const std::string& text, const char* category) { WriteLog(1, 1, text, category); }

// Raises instead of returning null, so the callers use the result without a test and their catch
// blocks turn a missing cache into a log line.
Tautorize_work_cesh& Cache() {
    Tautorize_work_cesh* cache = autorize_work_cesh();
    if (!cache) throw std::runtime_error("не создан кэш криптоконтекстов");
    return *cache;
}

// Same rule as Cache(): a session without a link raises here, before the caller has changed any
// state.
TDataTCP& Link(Tclient_full_description& session) {
    if (!session.link()) throw std::runtime_error("не определен коммуникационный процесс ");
    return *session.link();
}

// The program's version as the logon tells it: the program file's date, its version and the
// version comment.
std::string VersionText() {
    std::string date, version, comments;
    GetAppVersionInfo(date, version, comments);
    return "Версия от " + date + "    " + version + "   " + comments;
}

// The dataset packet of a "syst" record, on its first row. Raises with the handler's words.
std::unique_ptr<TClientDataSet> ReadPacket(const TMessageRecord& record, const char* noDataset) {
    std::int32_t length = 0;
    std::int32_t offset = 0;
    const std::uint8_t* data = tuz_get_message_param(&record, length, offset);
    std::unique_ptr<TClientDataSet> dataset;
    std::string text;
    // A record with no data skips the reader and keeps UDS_OK, so it fails at the next check with
    // the caller's own words and not as a read error. From here on, a returned dataset has at
    // least one row.
    const TUdsResult code =
        data && length > 0 ? uds_packet_read(2, data, static_cast<std::size_t>(length), dataset, text) : UDS_OK;
    if (code != UDS_OK)
        throw std::runtime_error("ошибка формирования DATASET из сообщения (" + std::to_string(code) + ":" +
                                 std::to_string(length) + ") ");
    if (!dataset || dataset->IsEmpty()) throw std::runtime_error(noDataset);
    // The field helpers below read the current row, so the dataset is placed on its first one
    // before it is handed over.
    dataset->First();
    return dataset;
}

// A field's value, or the default when the packet has no such field or it is null.
std::string Text(TClientDataSet& ds, const char* name) {
    const TField* f = ds.FindField(name);
    return f ? f->AsString() : std::string();
}
// A null field counts as absent here, so a server that sends the column without a value still gets
// the default and not a zero time-out.
std::int32_t Int(TClientDataSet& ds, const char* name, std::int32_t otherwise) {
    const TField* f = ds.FindField(name);
    return f && !f->IsNull() ? f->AsInteger() : otherwise;
}
bool Bool(TClientDataSet& ds, const char* name) {
    const TField* f = ds.FindField(name);
    return f && f->AsBoolean();
}
bool Has(TClientDataSet& ds, const char* name) {
    const TField* f = ds.FindField(name);
    return f && !f->IsNull();
}
// A time-out sent in seconds, as a date-time span.
TDateTime Span(TClientDataSet& ds, const char* name, int defaultSeconds) {
    return Int(ds, name, defaultSeconds) * kSecond;
}
// A field that the layout lacks is skipped in silence, which lets one routine fill layouts that
// differ; a misspelt field name therefore shows only as a value missing from the record sent.
void Set(TClientDataSet& ds, const char* name, const std::string& value) {
    if (TField* f = ds.FindField(name)) f->SetAsString(value);
}
void Set(TClientDataSet& ds, const char* name, std::int32_t value) {
    if (TField* f = ds.FindField(name)) f->SetAsInteger(value);
}
// Keeps a name of its own because a third Set overload taking bool would capture string literals:
// a pointer converts to bool by a standard conversion, which C++ prefers over building a
// std::string.
void SetBool(TClientDataSet& ds, const char* name, bool value) {
    if (TField* f = ds.FindField(name)) f->SetAsBoolean(value);
}

// Guards the handlers that act on one record type only: version 3, class "syst" and the expected
// type must all match before the packet is opened.
void CheckSyst(const TMessageRecord& record, const char* tip) {
    if (record.ver() != 3) throw std::runtime_error("неверна версии сообщения " + tuz_message_header_text(&record));
    if (record.clas() != "syst" || record.tip() != tip)
        throw std::runtime_error("неверен тип сообщения " + tuz_message_header_text(&record));
}

// The logon to a server: to the application server by the authorisation server's name "?", or
// to a further server with the authorisation server's credential.
bool SendLogon(const T_tuz_shi_user& user, Tautorize_work_cesh& cache, const std::string& server,
               const std::string& crypto, bool further, const char* tip, const std::string& wservis) {
    std::unique_ptr<TClientDataSet> conn = soob_struct_conn();
    conn->Append();
    Set(*conn, "user", user.user_name);
    Set(*conn, "server", server);
    Set(*conn, "password", crypto);
    Set(*conn, "my_server", cache.own_name());
    Set(*conn, "tip", std::string("c"));
    Set(*conn, "appserver", user.app_server);
    // Only the first logon carries these fields. The thread numbers are -1 because the server has
    // not assigned any yet; they come back in its confirmation.
    if (!further) {
        Set(*conn, "thread_n", -1);
        Set(*conn, "thread_a", -1);
        Set(*conn, "work", std::string("1"));
    }
    SetBool(*conn, "app_work", false);
    Set(*conn, "version", VersionText());
    // Tells the server which cipher option this side will use: 3 shifted left by 24 bits
    // (0x03000000) when the package's major version is 4 or higher, otherwise 0. The items of the
    // cache take their option from the same function.
    Set(*conn, "cipher", autorize_cripto_option_flags());
    // Post completes the row begun by Append, so that the packet built next contains it.
    conn->Post();
    return cl_send_create_message_from_ClientDataSet3(conn.get(), "syst", tip, wservis, server);
}

// Waits, pumping, for the server's last word on the handshake. The connect panel shows after
// kPanelAfter with the time waited and is hidden again on the way out.
void WaitForServer(Tclient_full_description& session, TDataTCP& link, Tautorize_work_cesh& cache) {
    Clock& clock = ProcessClock();
    const Clock::TimePoint started = clock.Now();
    bool panelShown = false;
    // Evaluated again and again while messages are pumped. It reports true as soon as a handler
    // has moved the state away from kWaitingServer, an error code is set or the socket has
    // dropped; the handlers need no other way to wake the wait.
    const auto done = [&] {
        if (link.get_state() != TDataTCP::kWaitingServer || link.get_error_code() != 0 ||
            !link.get_socket().Connected.load())
            return true;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - started);
        if (waited >= kPanelAfter) {
            panelShown = true;
            // Called on each pass after the first five seconds, which keeps the time shown
            // current. The format takes days, so 65000 ms is divided by 86400000 and shows as 1
            // minute 05 seconds.
            session.show_connect_panel("Ожидаем авторизации\r\nсервером приложений",
                                       FormatDateTime("n \"мин.\" ss \"сек.\"", waited.count() / 86400000.0));
            // The cancel is only asked for once the panel is up, since the user has nothing to
            // cancel with before that.
            if (session.connect_cancelled()) return true;
        }
        // Closing ends the wait through the socket's state.
        if (waited >= kCloseAfter) link.disconnect();
        return false;
    };
    // The limit comes from the cache, 60 seconds until a confirmation replaces it. The two-minute
    // close inside the predicate matters only for a longer limit: with 300 seconds the socket is
    // closed after 120, with 60 the wait is over before that.
    const bool ended = clock.PumpUntil(started + std::chrono::milliseconds(cache.max_connect_ms()), done);
    if (panelShown) session.hide_connect_panel();
    // Reaching the limit is logged, but not when the program is ending, because the wait then
    // stops without a time-out.
    if (!ended && !ApplicationTerminated()) Log("Попытка соединения прервана по тайм-ауту", "error");
}

// A refused context: the session keeps why, and when it is the link's own the link will close.
void Refused(Tclient_full_description& session, Tautorize_work_cesh& cache, TDataTCP& link, std::int32_t slot,
             const Ttautorize_work_cesh_item& item, const std::string& reason) {
    session.last_logon_error = reason;
    // The link is given up when the refusal concerns the authorisation server (the current slot)
    // or the application server. A refusal from another server leaves only the reason in the
    // session, and work goes on.
    if (slot == cache.current_index() || autorize_item_server_name(&item) == session.user()->app_server) {
        Log("Соединение будет закрыто: " + autorize_item_text(&item), "sec");
        // This state ends the wait in WaitForServer and makes TCP_autorisation return false.
        link.set_state(TDataTCP::kRefused);
    }
}

// Acts on a confirmation whose context is authorised on both sides. The authorisation server's
// answer supplies the names; the application server's answer supplies the time-outs and starts the
// work. When one server plays both parts, a single packet passes through both blocks.
void Confirmed(Tclient_full_description& session, Tautorize_work_cesh& cache, TDataTCP& link, std::int32_t slot,
               const Ttautorize_work_cesh_item& item, TClientDataSet& packet) {
    const std::string server = autorize_item_server_name(&item);
    const std::string& appServer = session.user()->app_server;
    if (slot == cache.current_index()) {
        session.oper = Text(packet, "oper");
        session.name = Text(packet, "name");
        // Must be stored before con7 is built below, which is addressed to this service, and
        // before con8 arrives, whose handler sends the further logon to it.
        cache.set_service_name(Text(packet, "wservis"));
        cache.set_autorize_server_name(server);
        Log("Авторизован на сервере авторизации oper=" + session.oper + "   name=" + session.name + "  процесс: " +
                std::to_string(Int(packet, "thread_n", -1)) + "-" + std::to_string(Int(packet, "thread_a", -1)),
            "conn");
        // With separate servers the logon is only half done: con7 asks for a credential for the
        // application server and the link stays in kWaitingServer. The answer, con8, starts the
        // second exchange, whose confirmation comes back here with the other slot.
        if (server != appServer) {
            std::unique_ptr<TClientDataSet> con7 = soob_struct_con7();
            con7->Append();
            Set(*con7, "server", appServer);
            Set(*con7, "my_server", cache.own_name());
            Set(*con7, "login", session.user()->user_name);
            Set(*con7, "tip", std::string("c"));
            con7->Post();
            cl_send_create_crmessage_from_ClientDataSet3(con7.get(), "syst", "con7", true, slot, cache.service_name());
            return;
        }
    }
    // What remains belongs to the application server; a further server's confirmation must not
    // alter the time-outs or the link's cipher.
    if (server != appServer) return;
    // The packet gives seconds, and an absent or null field takes the default named here. For the
    // reconnect limit that is 20 seconds, which then replaces the 60 the cache starts with.
    cache.poll_interval = Span(packet, "time_opros", 10);
    cache.poll_answer_wait = Span(packet, "time_opros_wait", 15);
    cache.reconnect_limit = Span(packet, "time_reconnect", 20);
    cache.connect_limit = Span(packet, "time_maxconnect", 60);
    // Without these fields the thread numbers already in the cache are kept, and the log line
    // below reports those.
    if (Has(packet, "ser_thread_a"))
        cache.set_session_threads(Int(packet, "ser_thread_n", -1), Int(packet, "ser_thread_a", -1));
    std::int32_t thread_n = -1;
    std::int32_t thread_a = -1;
    cache.session_threads(thread_n, thread_a);
    Log("Сервер приложений: Авторизован пользователь  процесс: " + std::to_string(thread_n) + "-" +
            std::to_string(thread_a),
        "conn");
    // The context's slot and the encipherment are set before kWorking, so that whoever sees the
    // working state finds both in place.
    link.set_server_index(slot);
    link.set_crypto_output(true);
    link.set_state(TDataTCP::kWorking);
    // The time goes in before the state. link_disconnected acts only on state 1, so a drop noticed
    // in between cannot have its time overwritten by this one.
    cache.session_time = Now();
    cache.session_state = 1;
}

}  // namespace

// The result is read from the link's state and not from the calls made, because the outcome is
// decided by handlers that run inside the wait. An exception is logged and leads to the same final
// test.
bool TCP_autorisation(Tclient_full_description& session, TDataTCP& link) {
    // Set before anything is sent: con1 for the logon's own servers is refused in any other state,
    // and the wait would end at once.
    link.set_state(TDataTCP::kWaitingServer);
    session.last_logon_error.clear();
    try {
        Tautorize_work_cesh& cache = Cache();
        const T_tuz_shi_user& user = *session.user();
        std::string error;
        // The authorisation server's real name is not known yet, so the context is opened under
        // "?". The first search that an answer triggers gives it the name the server uses for
        // itself.
        const std::int32_t slot =
            cache.begin_user_work(0, 0, 'C', 's', user.user_name, {}, {}, {}, "?", {}, -1, -1, user.password, error);
        if (slot < 0) {
            Log("TCP_autorisation: ошибка авторизации", "error");
            return false;
        }
        // The handlers tell the authorisation server's context from others by this index, so it is
        // stored before the logon leaves.
        cache.set_current_index(slot);
        std::string crypto;
        if (cache.next_chag(slot, {}, crypto) < 0) {
            Log("TCP_autorisation: ошибка при обработке криптостроки", "error");
            return false;
        }
        if (SendLogon(user, cache, user.app_server, crypto, false, "conn", "?")) WaitForServer(session, link, cache);
    } catch (const std::exception& e) {
        Log(std::string("TCP_autorisation: ") + e.what(), "error");
    }
    return link.get_state() == TDataTCP::kWorking;
}

void cl_autorize_continue_message(Tclient_full_description& session, TMessageRecord& record) {
    try {
        CheckSyst(record, "con5");
        std::unique_ptr<TClientDataSet> packet = ReadPacket(record, "не сформирован DATASET");
        Tautorize_work_cesh& cache = Cache();
        const std::string kind = Text(*packet, "tip");
        const std::string login = Text(*packet, "login");
        const std::string server = Text(*packet, "my_server");
        const std::int32_t thread_n = Int(*packet, "thread_n", -1);
        const std::int32_t thread_a = Int(*packet, "thread_a", -1);
        // An empty kind is searched as a blank. A search that finds nothing gives -1, for which
        // get_item returns null, so one test below covers every miss. For the first reply this
        // search also replaces the "?" of the slot with the server's name.
        const std::int32_t slot = cache.find_contecst(0, 0, kind.empty() ? ' ' : kind[0], login, server,
                                                      Text(*packet, "appserver"), thread_n, thread_a);
        const TAutorizeItem item = cache.get_item(slot);
        if (!item)
            throw std::runtime_error("не найден контекст криптозащиты login=" + login + " server=" + server + " (" +
                                     std::to_string(thread_n) + "-" + std::to_string(thread_a) + ")");
        // The server reports that its side is satisfied. If this side had finished earlier, au
        // turns true here and the check below ends the handling without sending another token.
        if (Bool(*packet, "au")) {
            item->au_remoute = true;
            item->au = item->au_current.load();
        }
        char side = 0;
        {
            // The context is used from more than one place, so even its side is read under the
            // item's lock.
            MutexLock<T_CRITICAL_SECTION> guard(item->CRIT);
            side = item->context->Side();
        }
        if (side != 'C' || item->au.load()) throw std::runtime_error("неизвестный тип контекста авторизации " + kind);
        std::string answer;
        const std::int32_t step = cache.next_chag(slot, Text(*packet, "token"), answer);
        if (step < 0) throw std::runtime_error("Server " + server + " мы отказали серверу в авторизации");
        // Step 1 means this side has accepted the server; step 0 means more tokens are needed. The
        // context counts as authorised only when both sides have finished, which the next line
        // works out.
        if (step == 1) item->au_current = true;
        item->au = item->au_current.load() && item->au_remoute.load();
        // Once both are done there is nothing left to prove, so the token goes out empty and the
        // record only reports "au". If the server is still unfinished, it gets the token just
        // made.
        cl_autorize_send_con5(*item, item->au.load() ? std::string() : answer);
    } catch (const std::exception& e) {
        Log(std::string("cl_autorize_continue_message: ") + e.what(), "error");
    }
}

void soob_obrab_autorise(Tclient_full_description& session, TMessageRecord& record) {
    try {
        client_outdated = false;
        TDataTCP& link = Link(session);
        std::unique_ptr<TClientDataSet> packet = ReadPacket(record, "не сформирован DATASET   ");
        Tautorize_work_cesh& cache = Cache();
        const std::string server = Text(*packet, "server");
        // Searches by server name alone; if the slot still carries "?", it takes the name here.
        const std::int32_t slot = cache.find_server(server);
        const TAutorizeItem item = cache.get_item(slot);
        if (!item) throw std::runtime_error("не найден контекст криптозащиты: сервер=" + server);
        // Only con2 is treated as a refusal; whatever else is dispatched here runs through the
        // confirmation checks below.
        if (record.tip() == "con2") {
            const std::string reason = "Отказ в авторизации: " + Text(*packet, "result_text");
            if (reason.find("Устаревшая версия клиента") != std::string::npos) client_outdated = true;
            session.log_text(reason);
            Log(reason, "error");
            item->status = 'n';
            Log("Отказ в авторизации: " + autorize_item_text(item.get()), "sec");
            Refused(session, cache, link, slot, *item, reason);
            return;
        }
        // The authorisation and the application server confirm only a handshake in progress: an
        // answer out of turn changes nothing. A further server (a trading system's) confirms
        // while the session works.
        const bool further = slot != cache.current_index() && server != session.user()->app_server;
        if (!further && link.get_state() != TDataTCP::kWaitingServer)
            throw std::runtime_error(" ответ на авторизацию не в состоянии авторизации ");
        item->au_remoute = true;
        // The server's word is not enough: au takes this side's own result. A confirmation that
        // arrives before this side has accepted the server is handled as a refusal.
        item->au = item->au_current.load();
        if (!item->au.load()) {
            item->status = 'n';
            Log("Ложное сообщение об авторизации: " + autorize_item_text(item.get()), "error");
            Refused(session, cache, link, slot, *item, "Ложное сообщение об авторизации: сервер " + server);
            return;
        }
        item->status = 'y';
        Log("Авторизован криптоконтекст: " + autorize_item_text(item.get()), "sec");
        Confirmed(session, cache, link, slot, *item, *packet);
    } catch (const std::exception& e) {
        session.log_text(std::string("Error: soob_obrab_autorise:") + e.what());
    }
}

void tuz_autorize_receive_con8(Tclient_full_description& session, TMessageRecord& record) {
    try {
        CheckSyst(record, "con8");
        std::unique_ptr<TClientDataSet> packet = ReadPacket(record, "не сформирован DATASET");
        Tautorize_work_cesh& cache = Cache();
        const T_tuz_shi_user& user = *session.user();
        const std::string server = Text(*packet, "server");
        if (!Bool(*packet, "otvet")) {
            // The token of a refusal is the server's and is not written anywhere.
            const std::string reason = "сервер авторизации отказал в доступе к третьему серверу: " + server;
            // Only a refusal for the application server ends the logon. A refusal for a trading
            // system is logged and the link keeps its state.
            if (server == user.app_server) {
                session.last_logon_error = reason;
                Link(session).set_state(TDataTCP::kRefused);
            }
            Log(reason, "error");
            return;
        }
        std::string error;
        // A separate context is opened under the server's real name, since con8 states it. The
        // current index stays with the authorisation server, so the new slot is later recognised
        // by its server name.
        const std::int32_t slot =
            cache.begin_user_work(0, 0, 'C', 's', user.user_name, {}, {}, {}, server, {}, -1, -1, user.password, error);
        if (slot < 0) throw std::runtime_error("ошибка авторизации (3)");
        cl_server_autorize_upper_aserver_send(server, cache.service_name(), slot, Text(*packet, "token"));
        Log("сервер авторизации разрешил доступ к серверу : " + server, "conn");
    } catch (const std::exception& e) {
        Log(std::string("tuz_autorize_receive_con8: ") + e.what(), "error");
    }
}

void cl_autorize_syst_rec0(Tclient_full_description& session, TTCP_message_obrab& decoder) {
    try {
        const TMessageRecord* record = decoder.record();
        if (!record || record->ver() != 3)
            throw std::runtime_error("неверна версии сообщения " + tuz_message_header_text(record));
        // Called only for its checks: it raises when the record holds no rows, and the dataset
        // itself is not needed.
        ReadPacket(*record, "не сформирован DATASET   ");
        TDataTCP& link = Link(session);
        // Only a reconnect that waits for the server is resumed.
        if (link.get_state() != TDataTCP::kWaitingServer)
            throw std::runtime_error("ответ на восстановление соединения не в состоянии ожидания сервера " +
                                     tuz_message_header_text(record));
        Tautorize_work_cesh& cache = Cache();
        // The session goes on enciphered under the application server's context, as before.
        const std::int32_t slot = cache.find_server(session.user()->app_server);
        // If the cache holds no context for the application server, the link goes on with the
        // index and cipher setting it already has.
        if (slot >= 0) {
            link.set_server_index(slot);
            link.set_crypto_output(true);
        }
        link.set_state(TDataTCP::kWorking);
        cache.session_time = Now();
        cache.session_state = 1;
        Log("Прошло восстановление соединения с сервером приложений", "conn");
    } catch (const std::exception& e) {
        Log(std::string("cl_autorize_syst_rec0: ") + e.what(), "error");
    }
}

// The session cannot be resumed, so the link goes to kIdle and not to kRefused, and
// last_logon_error is left alone: this is the end of an old session, not a failed logon.
void cl_autorize_syst_rec1(Tclient_full_description& session, TTCP_message_obrab& decoder) {
    try {
        const TMessageRecord* record = decoder.record();
        if (!record || record->ver() != 3)
            throw std::runtime_error("неверна версии сообщения " + tuz_message_header_text(record));
        std::unique_ptr<TClientDataSet> packet = ReadPacket(*record, "не сформирован DATASET");
        TDataTCP& link = Link(session);
        link.set_state(TDataTCP::kIdle);
        link.disconnect();
        link.reset_session();
        Log("Сервер приложений отказал в восстановлении соединения: " + Text(*packet, "text"), "conn");
    } catch (const std::exception& e) {
        Log(std::string("cl_autorize_syst_rec1: ") + e.what(), "error");
    }
}

void cl_autorize_receive_syst_txt1(Tclient_full_description& session, TMessageRecord& record) {
    try {
        std::unique_ptr<TClientDataSet> packet = ReadPacket(record, "не сформирован DATASET");
        const std::string server = Text(*packet, "server");
        const std::string text = Text(*packet, "text");
        Log("Сообщение:  " + tuz_message_header_text(&record), "txt");
        Log(server + " : " + text, "txt");
        // The hook is optional, and since it runs inside the try block an exception from it is
        // logged like a bad packet.
        if (session.on_server_text) session.on_server_text(server, text);
    } catch (const std::exception& e) {
        Log(std::string("cl_autorize_receive_syst_txt1: ") + e.what(), "error");
    }
}

bool cl_autorize_send_con5(const Ttautorize_work_cesh_item& item, const std::string& token) {
    try {
        Tclient_full_description* session = ClientSession();
        if (!session) throw std::runtime_error("не определено описание пользователя");
        std::unique_ptr<TClientDataSet> con5 = soob_struct_con5();
        con5->Append();
        // Reports only whether this side has finished. The server's con5 carries the same field,
        // which cl_autorize_continue_message reads as the remote half.
        SetBool(*con5, "au", item.au_current.load());
        Set(*con5, "login", session->user()->user_name);
        Set(*con5, "tip", std::string("c"));
        Set(*con5, "my_server", Cache().own_name());
        Set(*con5, "appserver", session->user()->app_server);
        Set(*con5, "thread_n", -1);
        Set(*con5, "thread_a", -1);
        Set(*con5, "token", token);
        con5->Post();
        return cl_send_create_message_from_ClientDataSet3(con5.get(), "syst", "con5", "?",
                                                          autorize_item_server_name(&item));
    } catch (const std::exception& e) {
        Log(std::string("cl_autorize_send_con5: ") + e.what(), "error");
        return false;
    }
}

bool cl_server_autorize_upper_aserver_send(const std::string& server, const std::string& service, std::int32_t slot,
                                           const std::string& token) {
    try {
        Tclient_full_description* session = ClientSession();
        if (!session) throw std::runtime_error("не определено описание пользователя");
        Tautorize_work_cesh& cache = Cache();
        std::string crypto;
        // The slot must come from a successful begin_user_work. The server's token is fed in as
        // input for the first step, and the step's output becomes the logon's "password" field.
        if (cache.next_chag(slot, token, crypto) < 0) {
            Log("cl_server_autorize_upper_aserver_send: ошибка при обработке криптостроки", "error");
            return false;
        }
        return SendLogon(*session->user(), cache, server, crypto, true, token.empty() ? "conn" : "conN", service);
    } catch (const std::exception& e) {
        Log(std::string("cl_server_autorize_upper_aserver_send: ") + e.what(), "error");
        return false;
    }
}

// The hooks keep a plain pointer to the session that holds them, so they are valid for as long as
// it lives; copied into another session they would still act on this one. The result of
// TCP_autorisation is dropped here because the link's state carries the outcome.
void cl_autorize_install(Tclient_full_description& session) {
    Tclient_full_description* s = &session;
    session.on_autorisation = [s](TDataTCP& link) { TCP_autorisation(*s, link); };
    TDispatchSlots& h = session.handlers;
    h.soob_obrab_autorise = [s](TMessageRecord& r) { soob_obrab_autorise(*s, r); };
    h.cl_autorize_continue_message = [s](TMessageRecord& r) { cl_autorize_continue_message(*s, r); };
    h.tuz_autorize_receive_con8 = [s](TMessageRecord& r) { tuz_autorize_receive_con8(*s, r); };
    h.cl_autorize_syst_rec0 = [s](TTCP_message_obrab& d) { cl_autorize_syst_rec0(*s, d); };
    h.cl_autorize_syst_rec1 = [s](TTCP_message_obrab& d) { cl_autorize_syst_rec1(*s, d); };
    h.cl_autorize_receive_syst_txt1 = [s](TMessageRecord& r) { cl_autorize_receive_syst_txt1(*s, r); };
}
