/*
 * Builds a text snapshot of the session by reading the current user, the client session and its
 * TCP link in turn. Nothing is changed or cached, so each call shows the values of that moment.
 */
#include "shell/monitor/SessionStateDump.h"

#include "foundation/mxDateText.h"
#include "net/TDataTCP.h"
#include "session/client/T_tuz_shi_user.h"
#include "session/client/Tclient_full_description.h"

std::vector<std::string> SessionStateLines() {
    std::vector<std::string> lines;
    const Tclient_full_description* session = ClientSession();
    const T_tuz_shi_user* user = shi_user_get();
    // Without a user both names are empty, but the line is still added, so the result has at least
    // one line.
    lines.push_back("user=" + (user ? user->user_name : std::string()) +
                    "   server=" + (user ? user->app_server : std::string()) + "   pass=***");
    // A missing session and a session without a link end the same way, with the user's line alone.
    const TDataTCP* link = session ? session->link() : nullptr;
    if (!link) return lines;
    // The two digits are output first, then input: "10" means that only the output side is set.
    lines.push_back(std::string(" TCP: status=") + link->get_state() +
                    " крипто.контекст=" + std::to_string(link->crypto_item()) +
                    " cripto: " + (link->crypto_output() ? "1" : "0") + (link->crypto_input() ? "1" : "0"));
    lines.push_back("Error : " + std::to_string(link->get_error_code()) + "   " + link->get_error_text());
    lines.push_back("in_buf:  len=" + std::to_string(link->read_buffer_fill()) +
                    " mem=" + std::to_string(link->read_buffer_size()));
    // The counters are atomics loaded one by one, so figures in one dump may belong to slightly
    // different moments.
    const TTCP_message& f = link->get_factory();
    lines.push_back("TCP_message:   nomer_input=" + std::to_string(f.last_in_N.load()) + "  nomer_output=" +
                    std::to_string(f.last_out_N.load()) + "  kol_input=" + std::to_string(f.in_count.load()) +
                    "  kol_output=" + std::to_string(f.out_count.load()));
    lines.push_back(" in_all=" + std::to_string(f.in_bytes.load()) + "  ou_all" + std::to_string(f.out_bytes.load()) +
                    " in_telo=" + std::to_string(f.in_data_bytes.load()) + "  ou_telo" +
                    std::to_string(f.out_data_bytes.load()));
    lines.push_back("test_time=" + DateTimeToText(false, f.keep_alive_sent_time.load()) +
                    " tcp3_time=" + DateTimeToText(false, f.acknowledge_time.load()));
    return lines;
}
