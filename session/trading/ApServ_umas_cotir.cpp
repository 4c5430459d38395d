/*
 * Turns order changes into quote messages and hands each one to the book whose service, instrument
 * and session match, while windows that open and close make and free those books. A result letter
 * enters through WorkZav, becomes one or two messages, passes the addressee check in put_soob and
 * ends in Route, which queues, applies or drops it by the book's load_state. Ownership of a
 * message moves along that path with it. Books sit in slots that are emptied and refilled, not
 * erased. The same registry listens for trading-system state changes, which reload or detach the
 * books of that system.
 */
#include "session/trading/ApServ_umas_cotir.h"

#include <exception>
#include <utility>

#include "foundation/DebugLog.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/trading/ApServ_client1.h"
#include "session/trading/TApserv_internal_data.h"

namespace {

// Null before cotir_main_create and after cotir_main_free, so users of cotir_main() must expect no
// registry.
std::unique_ptr<Tcotir_main> gRegistry;

void Log(const std::string& text) { WriteLog(1, 1, text, "error"); }

// Builds a message that the caller owns. kolich_delta stays zero here; WorkZav sets it for
// sub-kind 'I'.
PQSoob_KVR FromOrder(char kind, char subKind, const Tzav_KVR& z) {
    auto s = std::make_unique<TQSoob_KVR>();
    s->tip_soob = kind;
    s->podtip_soob = subKind;
    s->session = z.session;
    s->share = z.share;
    s->tip_op = z.tip_op;
    s->tip_dop = z.tip_dop;
    s->summ = z.summ;
    s->kolich = z.kolich;
    s->summ_obr = z.summ_obr;
    s->summ_cup = z.summ_cup;
    s->vdat = z.vdat;
    s->dat = z.dat;
    s->zav = z.zav;
    s->br_cot = z.br_cot;
    s->brocer = z.brocer;
    s->brocer2 = z.brocer2;
    s->Terms() = z.Terms();
    s->shlot_num = z.shlot_num;
    s->nodrob_zav = z.nodrob_zav;
    return s;
}

// Everything but the quantity agrees: the book changes the quantity in place.
bool SameBut_kolich(const Tzav_KVR& a, const Tzav_KVR& b) {
    // summ_obr, the dates, br_cot, brocer and brocer2 are not compared: a change in these alone
    // still goes out as 'I', with FromOrder carrying their new values and a delta of 0.
    return a.session == b.session && a.share == b.share && a.tip_dop == b.tip_dop && a.tip_op == b.tip_op &&
           a.summ_cup == b.summ_cup && SameZavTerms(a, b) && a.nodrob_zav == b.nodrob_zav &&
           a.shlot_num == b.shlot_num && a.summ == b.summ;
}

// An own code counts only when both sides have one: an empty code is nobody's.
bool SameCode(const std::string& own, const std::string& code) { return !own.empty() && own == code; }

}  // namespace

// Constructor and destructor are defined here because the unique_ptr members need the complete
// TClientDataSet, which the header only declares.
TCotirWindow_abstract::TCotirWindow_abstract() = default;

// The write goes through the shared pointer, so a copy of alive_ taken earlier can still be read
// once the book's own members are gone.
TCotirWindow_abstract::~TCotirWindow_abstract() { *alive_ = false; }

Tcotir_main::Tcotir_main(TCotirWindowFactory factory) : factory_(std::move(factory)) {}

Tcotir_main::~Tcotir_main() = default;

// A linear scan in slot order; emptied slots are null and must be skipped.
TCotirWindow_abstract* Tcotir_main::find_book(const std::string& wservis, const std::string& share, TTorgChar session) {
    for (const auto& book : books_)
        if (book && book->kind == 1 && book->in_use == 1 && book->wservis == wservis && book->share == share &&
            book->session == session)
            return book.get();
    return nullptr;
}

TCotirWindow_abstract* Tcotir_main::work_cotirwindow(char operation, char windowType, TCotirWindowRef window,
                                                     const std::string& share, const std::string& session,
                                                     const std::string& wservis) {
    if (operation != 'A' && operation != 'D') {
        Log(std::string("work_cotirwindow: неизвестный тип операции ") + operation);
        return nullptr;
    }
    if (windowType != 'C' && windowType != 'I' && windowType != 'T') {
        Log(std::string("work_cotirwindow: неизвестный тип окна ") + windowType);
        return nullptr;
    }
    if (!window) {
        Log("work_cotirwindow: не указано окно котировок");
        return nullptr;
    }
    // Books are keyed by one session character, so only the first character of the given string
    // takes part in the lookup.
    const TTorgChar sessionChar = torg_first_char(session);
    TCotirWindow_abstract* book = find_book(wservis, share, sessionChar);
    if (operation == 'D') {
        if (!book) {
            Log("work_cotirwindow: окно котировок не найдено wservis=" + wservis + " " + session + "/" + share);
            return nullptr;
        }
        // A mismatched window is only logged; the reference is cleared all the same, so the book
        // can still reach the state without windows that frees it.
        if (windowType == 'C') {
            if (book->cotirs_window != window)
                Log("work_cotirwindow: не совпадают окна текущих котировок в запросе на удаление wservis=" +
                    book->GetTitle());
            book->cotirs_window = nullptr;
        } else if (windowType == 'I') {
            if (book->itog_window != window)
                Log("work_cotirwindow: не совпадают окна итоговых котировок в запросе на удаление wservis=" +
                    book->GetTitle());
            book->itog_window = nullptr;
        } else {
            book->torg_window = false;
        }
        // The last reference has gone. free_book destroys the object, so the pointer must not be
        // used or returned after it.
        if (!book->cotirs_window && !book->itog_window && !book->torg_window) {
            free_book(book);
            return nullptr;
        }
        return book;
    }
    // A different window of the same type is logged here and then replaces the earlier one below;
    // a book holds one reference per type.
    if (book) {
        if (windowType == 'C' && book->cotirs_window && book->cotirs_window != window)
            Log("work_cotirwindow: добавляем окно: повторно добавляем ссылку на окно всех котировок wservis=" +
                book->GetTitle());
        if (windowType == 'I' && book->itog_window && book->itog_window != window)
            Log("work_cotirwindow: добавляем окно: повторно добавляем ссылку на окно итоговых котировок wservis=" +
                book->GetTitle());
    } else {
        std::unique_ptr<TCotirWindow_abstract> made = factory_();
        made->kind = 1;
        made->wservis = wservis;
        made->session = sessionChar;
        made->share = share;
        made->torg = get_torg(wservis);
        made->in_use = 1;
        made->torg_code = wservis;
        book = made.get();
        // The first empty slot is reused before the vector grows: with slots {book, empty, book}
        // the new one takes index 1 and the size stays 3.
        std::size_t slot = 0;
        while (slot < books_.size() && books_[slot]) ++slot;
        if (slot == books_.size())
            books_.push_back(std::move(made));
        else
            books_[slot] = std::move(made);
        // Loading starts only after the book has its identity and its slot. A load may let the
        // interface process messages, and Route can queue those that arrive only for a book that
        // find_book already sees.
        book->LoadAll(true);
    }
    if (windowType == 'C')
        book->cotirs_window = window;
    else if (windowType == 'I')
        book->itog_window = window;
    else
        book->torg_window = true;
    // The window stays registered even when this returns none, so its closing must still be
    // reported with 'D'.
    return book->load_state == 3 ? book : nullptr;
}

// Only the slot's content goes; the vector keeps its length and the other books their indexes. A
// pointer that is not listed changes nothing.
void Tcotir_main::free_book(TCotirWindow_abstract* book) {
    for (auto& slot : books_)
        if (slot.get() == book) slot.reset();
}

void Tcotir_main::refresh_all() {
    for (const auto& book : books_) {
        if (!book) continue;
        try {
            // A false result is ignored too, so callers get no sign of which books kept their old
            // parameters.
            book->LoadLotParams();
        } catch (const std::exception&) {
            // One book's parameters failing leaves the others to reload.
        }
    }
}

// In states 0 and 4 nobody takes the message and it is freed on return; such a book gets its rows
// from the local tables when LoadAll runs.
void Tcotir_main::Route(TCotirWindow_abstract* book, PQSoob_KVR soob) {
    if (!book) return;
    if (book->load_state == 1 || book->load_state == 2)
        book->queue.push_back(std::move(soob));
    else if (book->load_state == 3)
        book->ApplySoob(std::move(soob));
}

void Tcotir_main::put_soob_share(TApserv_internal_data_item_abstract& torg, PQSoob_KVR soob) {
    if (!soob) return;
    // The lookup reads share and session from the message, so it has to come before the move.
    TCotirWindow_abstract* book = find_book(torg.wservis, soob->share, soob->session);
    Route(book, std::move(soob));
}

void Tcotir_main::put_soob(TApserv_internal_data_item_abstract& torg, PQSoob_KVR soob) {
    if (!soob) return;
    // Additions and quantity changes of addressed quotes pass only if the system's own code equals
    // brocer or brocer2, or brocer2 is "*". With own code "AB", a message with "XY" and "CD" is
    // dropped. Deletions are not checked and go on to the book.
    if (soob->tip_soob == 'A' && (soob->podtip_soob == 'I' || soob->podtip_soob == 'U') && soob->brocer2 != "*") {
        std::string own;
        torg.get_brocer(own);
        if (!SameCode(own, soob->brocer) && !SameCode(own, soob->brocer2)) return;
    }
    put_soob_share(torg, std::move(soob));
}

// A result other than "d", "a" or "u", the empty one included, sends nothing.
void Tcotir_main::WorkZav(char kind, TApserv_internal_data_item_abstract& torg, const std::string& result,
                          const Tzav_KVR& zavNew, const Tzav_KVR& zavOld) {
    if (result == "d") {
        put_soob(torg, FromOrder(kind, 'D', zavOld));
    } else if (result == "a") {
        put_soob(torg, FromOrder(kind, 'U', zavNew));
    } else if (result == "u") {
        if (SameBut_kolich(zavNew, zavOld)) {
            PQSoob_KVR s = FromOrder(kind, 'I', zavNew);
            // The delta is signed: a quantity going from 5 to 3 gives -2. The message itself
            // carries the new quantity, 3.
            s->kolich_delta = Currency::FromRaw(zavNew.kolich.raw - zavOld.kolich.raw);
            put_soob(torg, std::move(s));
        } else {
            // The deletion is built from the old order and the addition from the new one. Each is
            // routed by its own share and session, so if either of these changed, the two messages
            // reach different books.
            put_soob(torg, FromOrder(kind, 'D', zavOld));
            put_soob(torg, FromOrder(kind, 'U', zavNew));
        }
    }
}

void Tcotir_main::work_zav_cotir(TApserv_internal_data_item_abstract& torg, const std::string& result,
                                 const Tzav_KVR& zavNew, const Tzav_KVR& zavOld) {
    WorkZav('C', torg, result, zavNew, zavOld);
}

void Tcotir_main::work_zav_own(TApserv_internal_data_item_abstract& torg, const std::string& result,
                               const Tzav_KVR& zavNew, const Tzav_KVR& zavOld) {
    WorkZav('e', torg, result, zavNew, zavOld);
}

// Of the three entry points, this is the one whose kind is subject to the own-code check in
// put_soob.
void Tcotir_main::work_zav_addr(TApserv_internal_data_item_abstract& torg, const std::string& result,
                                const Tzav_KVR& zavNew, const Tzav_KVR& zavOld) {
    WorkZav('A', torg, result, zavNew, zavOld);
}

void Tcotir_main::torg_changed(TApserv_internal_data_item_abstract& torg, std::int32_t mode) {
    for (const auto& book : books_) {
        if (!book || book->wservis != torg.wservis) continue;
        if (mode == 0) {
            // State 0 is set before the load, and torg is bound again because mode 2 may have
            // cleared it. Detached books stay listed with their windows, which lets this branch
            // bring them back.
            book->load_state = 0;
            book->torg = &torg;
            book->LoadAll(false);
        } else if (mode == 1) {
            book->load_state = 4;
        } else if (mode == 2) {
            book->torg = nullptr;
            book->load_state = 4;
        }
    }
}

// A second call replaces the registry and destroys the former one with its books. The listener
// captures nothing and looks at gRegistry at each call, so it follows the replacement.
void cotir_main_create(TCotirWindowFactory factory) {
    gRegistry = std::make_unique<Tcotir_main>(std::move(factory));
    set_torg_state_listener([](TApserv_internal_data_item_abstract& torg, std::int32_t state) {
        if (gRegistry) gRegistry->torg_changed(torg, state);
    });
}

void cotir_main_free() {
    // The listener goes first, so that no state change is delivered while the books are being
    // destroyed.
    set_torg_state_listener(nullptr);
    gRegistry.reset();
}

Tcotir_main* cotir_main() { return gRegistry.get(); }
