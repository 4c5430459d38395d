/*
 * Takes a parsed trading message to its handler in two stages. The outer stage finds the trading
 * system by service and may hold the message until that system has loaded; the inner one, which
 * the replay calls directly, decodes the body, counts, raises the stream event, logs and looks up
 * the handler by letter. The body is converted once and passed by reference, so the TTorgSoob a
 * handler receives is valid only during that call. The relays at the end pass a message on as a
 * window event, except Y, which stores its body in the trading system.
 */
#include "session/trading/ApServ_client1.h"

#include <exception>

#include "foundation/DebugLog.h"
#include "foundation/MessageStats.h"
#include "net/tuz_shared.h"
#include "platform/TextCodec.h"
#include "session/trading/ApServ_client1_del.h"
#include "session/trading/ApServ_client1_soob_sdel.h"
#include "session/trading/ApServ_client1_soob_share.h"
#include "session/trading/ApServ_client1_zav.h"
#include "session/client/T_system_control.h"
#include "session/trading/TorgRowChange.h"
#include "session/store/d_server.h"

namespace {

// The protocol category of "torgMess" in the display and file masks.
constexpr std::int32_t kTorgMessCategory = 7;

// The letter table. Letters of kind 1 trading systems only; compared case-sensitively.
constexpr TTorgLetter kLetters[] = {
    {'X', ApServ_client1_soob_X},      {'B', ApServ_client1_soob_I},      {'I', ApServ_client1_soob_I},
    {'i', ApServ_client1_soob_I},      {'K', ApServ_client1_soob_K},      {'J', ApServ_client1_soob_J},
    {'9', ApServ_client1_soob_9},      {'Y', ApServ_client1_soob_Y},      {'C', ApServ_client1_soob_C},
    {'A', ApServ_client1_soob_A},      {'n', ApServ_client1_soob_delete}, {'D', ApServ_client1_soob_D},
    {'Z', ApServ_client1_soob_Z},      {'Q', ApServ_client1_soob_Q},      {'R', ApServ_client1_soob_R},
    {'f', ApServ_client1_soob_F},      {'E', ApServ_client1_soob_E},      {'3', ApServ_client1_soob_3},
    {'4', ApServ_client1_soob_4_comm}, {'V', ApServ_client1_soob_V},      {'H', ApServ_client1_soob_H},
    {'S', ApServ_client1_soob_S},
};

void Log(const std::string& text, const std::string& category) { WriteLog(1, 1, text, category); }

// Asked before the line is put together, so with both masks off no text is joined for the message.
bool ProtocolLineOn() { return prot_display_on(kTorgMessCategory) || prot_file_on(kTorgMessCategory); }

// Without an early exit, so that the compiler tests many bytes at once: bodies are short and
// nearly always ASCII.
bool IsAscii(std::string_view s) {
    // Or-ing keeps the top bit once one byte has it: 0x41 | 0xC0 = 0xC1, which is not below 0x80.
    // An empty text gives 0 and counts as ASCII.
    unsigned char any = 0;
    for (const char c : s) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

}  // namespace

std::string torg_soob_body(const TTCP_message_obrab& mobrab) {
    // The length test also guards the cast below: a length of -1 would become a huge size_t.
    if (!mobrab.data || mobrab.data_len <= 0) return {};
    const std::string_view bytes(reinterpret_cast<const char*>(mobrab.data), static_cast<std::size_t>(mobrab.data_len));
    // ASCII bytes are the same in both encodings, so a copy is enough. Otherwise the length
    // changes, as a Cyrillic letter grows from one byte to two, and positions in the body count
    // UTF-8 bytes.
    return IsAscii(bytes) ? std::string(bytes) : Cp1251ToUtf8(bytes);
}

TStrArray torg_fields(std::string_view body) { return tuz_split(body, "~", 1); }

TTorgSoobHandler torg_letter_handler(char letter) {
    for (const TTorgLetter& row : kLetters)
        if (row.letter == letter) return row.handler;
    return nullptr;
}

bool ApServ_client1_new_soob(TTCP_message_obrab& mobrab) {
    if (!mobrab.record() || !mobrab.soob) return false;
    TApserv_internal_data_item* torg = get_torg(mobrab.wservis);
    if (!torg) {
        Log("ApServ_client1_new_soob: не найдена торговая система по сервису " + mobrab.wservis, "error");
        Log("---: " + torg_soob_body(mobrab), "error");
        return false;
    }
    // Tested before the kind, so while a system is loading its messages are held and answered true
    // whatever its kind.
    if (!torg->init.load()) {
        torg->store_message(mobrab);
        return true;
    }
    if (torg->kind != 1) return false;
    return ApServ_client1_new_soob_internal(mobrab, *torg);
}

bool ApServ_client1_new_soob_internal(TTCP_message_obrab& mobrab, TApserv_internal_data_item& torg) {
    // Counted before the tests, while sorted is counted after them: a message refused for lack of
    // authorisation or descriptor appears only in received.
    StatInc(MessageStats.received);
    if (!torg.authorised) return false;
    const TApServ_soob_item* soob = mobrab.soob;
    // Read outside the try so that the catch can name the letter. A missing descriptor or empty
    // torg_kod gives '\0', which has no row in the table.
    const char letter = soob && !soob->torg_kod.empty() ? soob->torg_kod[0] : '\0';
    try {
        if (!soob) throw std::runtime_error("нет описания типа сообщения");
        const std::string body = torg_soob_body(mobrab);
        StatInc(MessageStats.sorted);
        CountMessageKind(letter);
        const std::string& servis = mobrab.wservis;
        if (letter != 'Y' && torg.m)
            if (Ttuz_database_xran* store = tuz_database_xran())
                store->send_event("tstream", std::string(1, letter), body, servis, "");
        if (letter != 'A' && letter != 'C' && letter != 'S' && ProtocolLineOn())
            Log("TorgSoob." + servis + ": " + std::string(1, letter) + "-" + body, "torgMess");
        // Looked up last, so a letter without a handler has still been counted and sent to the
        // stream before the answer is false.
        const TTorgSoobHandler handler = torg_letter_handler(letter);
        if (!handler) return false;
        handler(TTorgSoob{mobrab, torg, *soob, body, letter});
        return true;
    } catch (const std::exception& e) {
        Log(std::string("ApServ_client1_new_soob_internal (except): ") + e.what(), "error");
        Log(soob ? "---: " + std::string(1, letter) : std::string("---: mobrab.psoob=nil"), "error");
        return false;
    }
}

void torg_dispatch_install() {
    // The replay gets the inner stage: it already knows the trading system, and the outer one
    // could hold the message again.
    set_torg_message_dispatch([](TTCP_message_obrab& mobrab, TApserv_internal_data_item& torg) {
        return ApServ_client1_new_soob_internal(mobrab, torg);
    });
}

// ---- relays ----

void ApServ_client1_soob_X(const TTorgSoob& m) {
    if (m.body.empty()) return;
    Log("X:" + m.servis() + ": " + m.body, "torg");
    torg_mess_event("X", m.body, m.servis());
}

void ApServ_client1_soob_I(const TTorgSoob& m) {
    if (m.body.empty()) return;
    const std::string letter(1, m.letter);
    std::string text = m.body;
    switch (m.letter) {
        case 'i': Log("i:" + m.servis() + ": " + m.body, "torgi"); break;
        case 'I':
            Log("I:" + m.servis() + ": " + m.body, "torgI");
            // The notice carries a currency rate; the windows learn of it by the plain mark.
            if (m.body.size() >= 4 && (m.body[0] == '$') && (m.body[1] == 'V' || m.body[1] == 'v') &&
                (m.body[2] == 'C' || m.body[2] == 'c') && m.body[3] == '$') {
                // The size test makes indexes 0 to 3 valid. A body "$vC$1.5" is logged whole and
                // handed over whole, and the windows get "$VC$", after this call has returned.
                ApServ_client1_soob_I_VC(m.servis(), m.soob, m.body, m.torg);
                text = "$VC$";
            }
            break;
        default: Log("B:" + m.servis() + ": " + m.body, "torgB"); break;
    }
    torg_mess_event(letter, text, m.servis());
}

void ApServ_client1_soob_K(const TTorgSoob& m) { torg_mess_event("K", m.body, m.servis()); }

void ApServ_client1_soob_J(const TTorgSoob& m) { torg_mess_event("J", m.body, m.servis()); }

// The event carries no text: whatever body the message had is left out.
void ApServ_client1_soob_9(const TTorgSoob& m) { torg_mess_event("9", "", m.servis()); }

// Each Y replaces the text kept before; an empty body clears it.
void ApServ_client1_soob_Y(const TTorgSoob& m) { m.torg.body_key = m.body; }
