/*
 * Keeps the crypto contexts of the session in numbered slots and uses them to encipher and
 * decipher records. begin_user_work creates a context and next_chag advances its handshake; once
 * both sides have accepted, the message routines may use it. Those routines share one path: find
 * the bytes to transform, call the context with retries, build a new record around the result,
 * then correct its flags and lengths. The table is guarded by lock_ and each context by its item's
 * CRIT, taken in that order when both are needed. Callers hold items by shared pointer, so
 * clearing the table does not pull a context from under a running call.
 */
#include "session/logon/Tautorize_work_cesh.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include <openssl/crypto.h>

#include "crypto/acPGPCore.h"
#include "foundation/DebugLog.h"
#include "net/TDataTCP.h"
#include "net/TTCP_message.h"
#include "net/tuz_shared.h"
#include "platform/Clock.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_server.h"
#include "session/wire/soob_struct.h"

namespace {

constexpr char kPackage[] = "PGPSecuPkgA";
// A transient failure of the package is tried again this many times, kRetryPause apart.
constexpr int kRetries = 8;
constexpr std::chrono::milliseconds kRetryPause{8};
constexpr TDateTime kSecond = 1.0 / 86400.0;

// Not owned: nothing here deletes the cache, so the pointer has to be reset before the cache it
// names goes away.
std::atomic<Tautorize_work_cesh*> g_cache{nullptr};

void Log(const std::string& text, const char* category) { WriteLog(1, 1, text, category); }

// Counts a running call of one encipherment routine, and remembers which others were running
// when it began: a failure's text names them.
class RunningCall {
public:
    using Step = std::int32_t (T_SecuritySync::*)();
    // The snapshot is taken before this call is counted, so the text lists only the others.
    // Without a process-wide counter object nothing is counted.
    RunningCall(Step inc, Step dec) : sync_(SecuritySync()), dec_(dec) {
        TSecuritySyncCounts counts;
        if (Snapshot(sync_, counts)) SnapshotText(counts, others_);
        if (sync_) (sync_->*inc)();
    }
    // Counting down in the destructor covers the early returns and exceptions of the routines,
    // which would otherwise leave a call counted as running.
    ~RunningCall() {
        if (sync_) (sync_->*dec_)();
    }
    // A copy would count the same call down twice.
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;
    std::string OthersText() const { return others_.empty() ? std::string() : " $" + others_; }

private:
    T_SecuritySync* sync_;
    Step dec_;
    std::string others_;
};

// Where the bytes to transform lie; every length is checked against `len`.
struct Span {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The one record type that the whole-record routine treats differently: its address block stays
// readable and only the data is transformed.
bool IsReco3(const TMessageRecord& r) { return r.ver() == 3 && r.clas() == "syst" && r.tip() == "reco"; }

// The length field comes from the record itself, so it is checked against the header size and the
// bytes really held before any arithmetic uses it. A record that claims 500 bytes while 300 are in
// memory raises here.
std::size_t CheckedLen(const TMessageRecord& r) {
    const std::size_t len = r.len();
    if (len < kMsgHeaderLen || len > r.Size())
        throw std::runtime_error("неверная длина записи " + std::to_string(len) + " (в памяти " +
                                 std::to_string(r.Size()) + " байт)");
    return len;
}

// Whole-record encipherment: everything after the header, or the data of a "syst"/"reco"
// record of version 3, whose `l` must lie inside `len`.
Span WholeSpan(const TMessageRecord& r) {
    const std::size_t len = CheckedLen(r);
    if (IsReco3(r)) {
        // Tested before the subtraction below, which is unsigned and would wrap to a huge number
        // for a record shorter than its address block.
        if (len < msgoff::data3) throw std::runtime_error("запись короче адресного блока: " + std::to_string(len));
        const std::int32_t l = r.I32(msgoff::l3);
        // The negative case is excluded first, because the cast would turn it into a very large
        // length.
        if (l < 0 || static_cast<std::size_t>(l) > len - msgoff::data3)
            throw std::runtime_error("длина данных " + std::to_string(l) + " вне записи длиной " + std::to_string(len));
        return {msgoff::data3, static_cast<std::size_t>(l)};
    }
    const std::size_t hlen = r.hlen();
    if (hlen < kMsgHeaderLen || hlen > len)
        throw std::runtime_error("неверная длина заголовка " + std::to_string(hlen));
    // A record that ends with its header gives a length of zero, which the caller handles by
    // changing only the flag.
    return {hlen, len - hlen};
}

// The data part by version, inside `len`; a negative length is no data part.
Span DataSpan(const TMessageRecord& r) {
    std::int32_t length = 0;
    std::int32_t offset = 0;
    (void)tuz_get_message_param(&r, length, offset);
    // Raises before the cast to an unsigned length; zero is allowed and means there is nothing to
    // transform.
    if (length < 0) throw std::runtime_error("отрицательная длина данных " + std::to_string(length));
    return {static_cast<std::size_t>(offset), static_cast<std::size_t>(length)};
}

// A body enciphered under a trading system's key: `l` keeps the plain data's length, so the
// enciphered part runs from the data's place to `len`.
Span EncipheredBodySpan(const TMessageRecord& r) {
    // With data starting at byte 60, a plain length of 100 and `len` 172, the span is 112 bytes:
    // the enciphered form is longer than `l` says, so `l` cannot be used to find its end.
    const std::size_t len = CheckedLen(r);
    std::size_t offset = 0;
    switch (r.ver()) {
        case 1:
        case 5: offset = r.hlen(); break;
        case 2: offset = msgoff::data2; break;
        case 3: offset = msgoff::data3; break;
        case 4: offset = msgoff::data4; break;
        case 6: offset = msgoff::data6; break;
        default:
            throw std::runtime_error("tuz_get_message_param: неизвестный формат сообщения " + std::to_string(r.ver()));
    }
    // An offset equal to `len` passes and yields an empty span; one beyond it would make the
    // subtraction below wrap.
    if (offset < kMsgHeaderLen || offset > len)
        throw std::runtime_error("запись длиной " + std::to_string(len) + " короче адресного блока");
    return {offset, len - offset};
}

// The record's first `keep` bytes followed by out, `len` set; nothing (error set) for a result
// longer than a record can be.
PMessageRecord Rebuild(const TMessageRecord& r, std::size_t keep, std::string_view out, std::string& error) {
    // The limit is checked before the allocation and before the total is narrowed to the 16-bit
    // `len` field.
    const std::size_t total = keep + out.size();
    if (total > kMsgMaxLen) {
        error = "результат длиннее " + std::to_string(kMsgMaxLen) + " байт: " + std::to_string(total);
        return nullptr;
    }
    try {
        auto made = std::make_unique<TMessageRecord>(total);
        // The kept bytes are copied as they are, old flags and inner data length included; only
        // `len` is corrected here, and the caller has to set the rest.
        std::memcpy(made->Data(), r.Data(), keep);
        if (!out.empty()) std::memcpy(made->Data() + keep, out.data(), out.size());
        made->PutU16(msgoff::len, static_cast<std::uint16_t>(total));
        return made;
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes an ordinary error text, so the caller logs it with the
        // record's header like any other failure.
        error = "не зарезервирована память";
        return nullptr;
    }
}

// Changes one bit and leaves the others: with bit 0x02, flags 0x05 become 0x07 when switched on,
// and 0x07 becomes 0x05 when switched off.
std::uint8_t Toggled(std::uint8_t flags, std::uint8_t bit, bool on) {
    return static_cast<std::uint8_t>(on ? flags | bit : flags & ~bit);
}

// Nobody can notify the local condition variable and the predicate stays false, so the wait lasts
// until its deadline. It goes through the process clock, so the pause follows whatever time that
// clock keeps.
void PauseBeforeRetry() {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    Clock& clock = ProcessClock();
    clock.WaitUntil(lock, cv, clock.Now() + kRetryPause, [] { return false; });
}

// One call into a context: the status, and the key it last used (a label, never the key).
using Attempt = std::function<TSecCtxStatus(std::string& out, std::string& lastKey)>;

struct CallResult {
    // Starts as a failure, so a result that no attempt has filled cannot pass for success.
    TSecCtxStatus status = SCTX_GENERAL_ERROR;
    int retries = 0;
    std::string lastKey;
};

// Up to nine attempts; the context's lock is taken per attempt, so that the other thread may
// use the context while this one pauses.
CallResult CallWithRetries(const Attempt& attempt, const std::string& place, bool encipher, std::string& out) {
    CallResult r;
    for (;;) {
        // Cleared before each attempt and after each failed one, so that output left by a failure
        // neither mixes with the next attempt nor reaches the caller.
        out.clear();
        r.status = attempt(out, r.lastKey);
        if (r.status == SCTX_OK) {
            if (r.retries > 0)
                Log(place + (encipher ? ".EncryptMessage" : ".DecryptMessage") + "=SCTX_OK STEP #" +
                        std::to_string(r.retries),
                    "txt");
            return r;
        }
        out.clear();
        // Tested before the count goes up: the first call has count 0, and the ninth, made with
        // count 8, is the last. That gives at most eight pauses, 64 ms together. Every status
        // other than SCTX_OK is retried, without telling lasting failures from passing ones.
        if (r.retries == kRetries) return r;
        ++r.retries;
        PauseBeforeRetry();
    }
}

std::string FailureText(const CallResult& r, const std::string& place, bool encipher, const TMessageRecord& record,
                        const RunningCall& running) {
    // The package's own error is logged first; the text built here follows later through
    // LogFailure.
    LogPGPError(place + (encipher ? ".EncryptMessage" : ".DecryptMessage"));
    char text[512];
    if (encipher) {
        std::snprintf(text, sizeof text, "ошибка криптования: %s STEP #%d [%s]", SCTX_status_text(r.status).c_str(),
                      r.retries, r.lastKey.c_str());
    } else {
        // The checksum covers no more than the bytes in memory, because the length field may be
        // the very thing that is wrong.
        const std::size_t len = std::min<std::size_t>(record.len(), record.Size());
        std::snprintf(text, sizeof text, "ошибка криптования: %s STEP #%d [%s] [%d:%d:%d:%.8X]",
                      SCTX_status_text(r.status).c_str(), r.retries, r.lastKey.c_str(), record.ver(), record.N(),
                      record.len(), MessageCRC32(record.Data(), len));
    }
    return text + running.OthersText();
}

TSecCtxStatus CallContext(TSecurityContext& context, const TContextCall& call, bool encipher, std::string_view data,
                          std::uint32_t lengthAndMode, std::string_view key, std::string& out) {
    // An item may carry a replacement for the context's own routines; when it is set, it decides
    // the outcome for both directions.
    if (call) return call(context, encipher, data, lengthAndMode, key, out);
    return encipher ? context.EncryptMessage(data, lengthAndMode, key, out)
                    : context.DecryptMessage(data, lengthAndMode, key, out);
}

// An attempt under the item's context.
Attempt ItemAttempt(Ttautorize_work_cesh_item& item, bool encipher, std::string_view data, std::uint32_t lengthAndMode,
                    std::string_view key) {
    // Holds references and views, not copies: the item, the record's bytes and the key must stay
    // in place and unchanged until the last retry has run. The callers ensure this by running the
    // attempt before they let go of the record.
    return [&item, encipher, data, lengthAndMode, key](std::string& out, std::string& lastKey) {
        MutexLock<T_CRITICAL_SECTION> guard(item.CRIT);
        const TSecCtxStatus status =
            CallContext(*item.context, item.context_call, encipher, data, lengthAndMode, key, out);
        // Read under the same lock as the call, so that another thread's use of the context cannot
        // put its own key label into this failure's text.
        lastKey = item.context->LastKey();
        return status;
    };
}

// Length and mode share one word: 100 bytes with option bits 0x03000000 give 0x03000064. They stay
// apart as long as the length is below 2 to the power 24.
std::uint32_t LengthAndMode(std::size_t length, std::int32_t optionBits) {
    return static_cast<std::uint32_t>(length) | static_cast<std::uint32_t>(optionBits);
}

// A view into the record's own memory, valid only while that record exists and is not rebuilt.
std::string_view SpanBytes(const TMessageRecord& r, const Span& span) {
    return {reinterpret_cast<const char*>(r.Data()) + span.offset, span.length};
}

// The record with its span replaced by what the attempt makes of it, everything before the span
// kept (the new part runs from the span's offset to the new `len`); null, with error set, when
// the context fails, makes nothing, or makes more than a record holds.
PMessageRecord ReplaceSpan(const TMessageRecord& record, const Span& span, const Attempt& attempt,
                           const std::string& place, bool encipher, const RunningCall& running, std::string& error) {
    std::string out;
    const CallResult call = CallWithRetries(attempt, place, encipher, out);
    if (call.status != SCTX_OK) {
        error = FailureText(call, place, encipher, record, running);
        return nullptr;
    }
    // A successful status with no output counts as a failure, since an empty result would silently
    // drop the data.
    if (out.empty()) {
        error = "получили пустую строку";
        return nullptr;
    }
    return Rebuild(record, span.offset, out, error);
}

// The lines of a failure: the routine, the direction and the error; the record's header; the
// item (on the same line or on its own).
void LogFailure(const std::string& place, char direction, const std::string& error, const TMessageRecord* record,
                const Ttautorize_work_cesh_item* item, const std::string& indent, bool itemLine) {
    Log(place + " napr=" + std::string(1, direction) + " : " + error, "error");
    if (itemLine) {
        Log(indent + "soob=" + tuz_message_header_text(record), "error");
        if (item) Log(indent + "cont=" + autorize_item_text(item), "error");
    } else {
        Log(indent + "soob=" + tuz_message_header_text(record) + " cont=" + autorize_item_text(item), "error");
    }
}

}  // namespace

std::string SCTX_status_text(int status) {
    // The signature statuses never come out of a security session: they have no name here.
    const bool named = status < SCTX_BAD_IN_DATA || status > SCTX_NOT_VERIFIED;
    // Both a status in the excluded range and one the table does not know end up with the same
    // fallback text, so the function never builds a string from a null pointer.
    const char* name = named ? SecCtxStatusName(status) : nullptr;
    return name ? name : "SCTX_NOT_DEFINED";
}

// Yields the option twice: as a plain number in the return value (3 or 0) and shifted into the top
// byte in `bits` (3 << 24 is 0x03000000), ready to be joined with a length.
std::int32_t autorize_cripto_option_bits(std::int32_t& bits) {
    const std::int32_t options = PGPData().major >= 4 ? 3 : 0;
    bits = options << 24;
    return options;
}

std::int32_t autorize_cripto_option_flags() {
    std::int32_t bits = 0;
    autorize_cripto_option_bits(bits);
    return bits;
}

// ---- items ------------------------------------------------------------------------------------

Ttautorize_work_cesh_item::Ttautorize_work_cesh_item(std::int32_t number1, std::int32_t number2, char contextSide)
    : number1(number1), number2(number2), context(SecurityContextCreate(kPackage, contextSide)) {
    // The option is fixed when the item is made and used for all its messages, so one context does
    // not change mode halfway.
    option_result = autorize_cripto_option_bits(option_bits);
    dat_create = Now();
}

Ttautorize_work_cesh_item::~Ttautorize_work_cesh_item() {
    // Names the stage being torn down, so that the log can say which one raised. The exception is
    // caught because one that leaves a destructor ends the program.
    const char* step = "prava_ecp.Destroy";
    try {
        prava_ecp.reset();
        step = "server_list.Clear";
        {
            MutexLock<T_CRITICAL_SECTION> guard(CRIT);
            server_list.clear();
            step = "SP_DestroySecuContext(context)";
            // Destroyed under the item's lock, as every other use of the context in this class is
            // made under it.
            SP_DestroySecuContext(context);
        }
        // The secret is wiped before its memory is released. OPENSSL_cleanse is used because a
        // plain fill of memory about to be freed may be optimised away.
        OPENSSL_cleanse(secure_param.data(), secure_param.size());
    } catch (const std::exception& e) {
        Log(std::string("Ttautorize_work_cesh_item.Destroy: ") + step, "error");
        Log(std::string("---") + e.what(), "error");
    }
}

std::string autorize_item_server_name(const Ttautorize_work_cesh_item* item) {
    if (!item) return {};
    if (item->tip == 'c') return item->appserver;
    if (item->tip != 's') return {};
    // The name can change after creation, when find_contecst replaces "?", so it is read under the
    // lock. The application server's name is set before the item enters the table and needs none.
    MutexLock<T_CRITICAL_SECTION> guard(item->CRIT);
    return item->server;
}

// A one-line description for the log. A client-side context of kind 's' for server srv1 and login
// user1, without thread numbers and confirmed, reads "C:s srv1 # user1 (-1--1) st=y".
std::string autorize_item_text(const Ttautorize_work_cesh_item* item) {
    if (!item) return {};
    char side = '?';
    std::string name;
    {
        MutexLock<T_CRITICAL_SECTION> guard(item->CRIT);
        side = item->context->Side();
        if (item->tip == 's') name = item->server;
    }
    if (item->tip == 'c') name = item->appserver;
    return std::string(1, side) + ":" + std::string(1, item->tip) + " " + name + " # " + item->login + " (" +
           std::to_string(item->thread_n) + "-" + std::to_string(item->thread_a) +
           ") st=" + std::string(1, item->status.load());
}

// ---- message routines -------------------------------------------------------------------------

PMessageRecord t_message_set_cript(char direction, PMessageRecord& record, Ttautorize_work_cesh_item* item,
                                   std::int32_t optionBits) {
    // The record is passed by reference so that ownership depends on the outcome: an unchanged
    // record is moved out, a transformed one is replaced and released, and after a failure the
    // caller still holds the original while the result is null.
    static const std::string kPlace = "t_message_set_cript";
    const RunningCall running(&T_SecuritySync::IncCript, &T_SecuritySync::DecCript);
    if (!record) return nullptr;
    if (!item) return std::move(record);
    // Only '1' enciphers; any other direction deciphers.
    const bool encipher = direction == '1';
    std::string error;
    PMessageRecord result;
    try {
        const std::uint8_t flags = record->flags();
        const bool on = (flags & MSG_FLAG_CRIPT_ALL) != 0;
        // The flag already shows the state asked for, so the record passes through. This keeps a
        // record from being enciphered twice and lets plain records through the deciphering
        // direction.
        if (encipher == on) return std::move(record);
        if (!item->au.load()) {
            // Whatever arrives enciphered under a context that is not authorised is refused;
            // what goes out before the authorisation goes out as it is.
            if (!on) return std::move(record);
            error = "криптоконтекст не авторизован";
        } else {
            const Span span = WholeSpan(*record);
            // With no bytes to transform only the flag changes, so that the receiver still sees
            // the record marked as the direction requires.
            if (span.length == 0) {
                record->set_flags(Toggled(flags, MSG_FLAG_CRIPT_ALL, encipher));
                return std::move(record);
            }
            const Attempt attempt =
                ItemAttempt(*item, encipher, SpanBytes(*record, span), LengthAndMode(span.length, optionBits), {});
            if ((result = ReplaceSpan(*record, span, attempt, kPlace, encipher, running, error))) {
                // The rebuilt record still has the old header bytes. Its flag is switched here,
                // and a "reco" record also gets its new data length, without which the other side
                // would look for the wrong number of bytes.
                const auto l = static_cast<std::int32_t>(result->len() - span.offset);
                if (IsReco3(*record)) result->PutI32(msgoff::l3, l);
                result->set_flags(Toggled(flags, MSG_FLAG_CRIPT_ALL, encipher));
                // Released only after the new record is complete; on the failing paths it is still
                // needed for the log line below.
                record.reset();
            }
        }
    } catch (const std::exception& e) {
        error = e.what();
        result.reset();
    }
    if (!error.empty()) LogFailure(kPlace, direction, error, record.get(), item, std::string(20, ' '), false);
    return result;
}

PMessageRecord t_message_set_cript3(char direction, PMessageRecord record, Ttautorize_work_cesh_item* item,
                                    std::int32_t optionBits) {
    // Works like the whole-record routine but on the data part and under its own flag, so both
    // kinds of encipherment can be recorded on one message. It takes the record by value, so a
    // failure also disposes of it.
    static const std::string kPlace = "t_message_set_cript3";
    const RunningCall running(&T_SecuritySync::IncCript3, &T_SecuritySync::DecCript3);
    if (!record) return nullptr;
    if (!item) return record;
    const bool encipher = direction == '1';
    std::string error;
    try {
        // Located before the flags are looked at, so a record with a negative data length is
        // refused even when there would be nothing to do.
        const Span span = DataSpan(*record);
        const std::uint8_t flags = record->flags();
        const bool on = (flags & MSG_FLAG_CRIPT_DATA) != 0;
        if (encipher == on) return record;
        // Plain data goes out as it is until both sides have accepted the context; enciphered data
        // under such a context is refused.
        if (!item->au.load()) {
            if (!on) return record;
            error = "криптоконтекст не авторизован";
        } else if (span.length == 0) {
            record->set_flags(Toggled(flags, MSG_FLAG_CRIPT_DATA, encipher));
            return record;
        } else {
            const Attempt attempt =
                ItemAttempt(*item, encipher, SpanBytes(*record, span), LengthAndMode(span.length, optionBits), {});
            if (PMessageRecord result = ReplaceSpan(*record, span, attempt, kPlace, encipher, running, error)) {
                const int ver = record->ver();
                const auto l = static_cast<std::int32_t>(result->len() - span.offset);
                // Versions 2, 3 and 6 store the data length in the record, the last two in the
                // same place, so it must follow the new size. In the others only `len` changes,
                // and Rebuild has set that.
                if (ver == 2) result->PutI32(msgoff::l2, l);
                if (ver == 3 || ver == 6) result->PutI32(msgoff::l3, l);
                result->set_flags(Toggled(flags, MSG_FLAG_CRIPT_DATA, encipher));
                return result;
            }
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Reached only after a failure, because every successful path has already returned.
    LogFailure(kPlace, direction, error, record.get(), item, std::string(15, ' '), false);
    return nullptr;
}

PMessageRecord autorize_cript_message(Ttautorize_work_cesh_item* item, char direction, PMessageRecord& record) {
    if (!record) return nullptr;
    if (!item) return std::move(record);
    // Uses the option stored in the item, not a fresh one, so that it matches the context's other
    // messages.
    return t_message_set_cript(direction, record, item, item->option_bits);
}

// For outgoing records only: the direction is fixed to enciphering, and a record without a context
// leaves unchanged.
PMessageRecord autorize_cript3_out(Ttautorize_work_cesh_item* item, PMessageRecord record) {
    if (!record) return nullptr;
    if (!item) return record;
    return t_message_set_cript3('1', std::move(record), item, item->option_bits);
}

// ---- the cache ----------------------------------------------------------------------------------

Tautorize_work_cesh::Tautorize_work_cesh(char side, const std::string& name)
    : poll_interval(10 * kSecond),
      poll_answer_wait(15 * kSecond),
      reconnect_limit(60 * kSecond),
      connect_limit(60 * kSecond),
      name_(name),
      side_(side),
      ownName_(name) {}

// The items go first, then the context shared by calls without an item, under the lock that guards
// its use.
Tautorize_work_cesh::~Tautorize_work_cesh() {
    clear();
    MutexLock<T_CRITICAL_SECTION> guard(defaultLock_);
    SP_DestroySecuContext(defaultContext_);
}

// Creates a context, puts it into a slot and hands it the secret; returns the slot, or -1 with
// `error` filled. The handshake itself has not begun then: the caller starts it with next_chag.
std::int32_t Tautorize_work_cesh::begin_user_work(std::int32_t number1, std::int32_t number2, char contextSide,
                                                  char kind, const std::string& login, const std::string& users_name,
                                                  const std::string& grp, const std::string& further,
                                                  const std::string& server, const std::string& appserver,
                                                  std::int32_t thread_n, std::int32_t thread_a,
                                                  const std::string& secureValue, std::string& error) {
    error.clear();
    if (const std::int32_t found = find_contecst(number1, number2, kind, login, server, appserver, thread_n, thread_a);
        found >= 0) {
        // For a server context a match is only logged and a new context is still made. For the
        // other kinds a second context with the same names and threads is refused.
        if (kind == 's') {
            Log("Найден тот же сервер, но он в неактивном состоянии", "conn");
        } else {
            error = "begin_user_work: вставка существ. контекста" + autorize_item_text(get_item(found).get());
            Log(error, "error");
            return -1;
        }
    }
    // The context (and the package's working folder) is made before the lock is taken.
    auto item = std::make_shared<Ttautorize_work_cesh_item>(number1, number2, contextSide);
    item->tip = kind;
    item->login = login;
    item->users_name = users_name;
    item->secure_param = secureValue;
    item->grp = grp;
    item->further = further;
    item->appserver = appserver;
    item->thread_n = thread_n;
    item->thread_a = thread_a;
    {
        MutexLock<T_CRITICAL_SECTION> guard(item->CRIT);
        item->server = server;
    }
    std::int32_t slot = -1;
    {
        MutexLock<T_CRITICAL_SECTION> guard(lock_);
        // The first free slot is reused, otherwise the table grows. Items never move, so a slot
        // number held by the link or by the current index keeps its meaning.
        for (std::size_t i = 0; i < items_.size() && slot < 0; ++i)
            if (!items_[i]) slot = static_cast<std::int32_t>(i);
        if (slot < 0) {
            slot = static_cast<std::int32_t>(items_.size());
            items_.push_back(nullptr);
        }
        items_[static_cast<std::size_t>(slot)] = item;
    }
    TSecCtxStatus status = SCTX_GENERAL_ERROR;
    {
        MutexLock<T_CRITICAL_SECTION> guard(item->CRIT);
        // Called with the table unlocked and only this item locked, so other slots stay usable
        // while the package works on the secret.
        status = item->context->UsedSecureParam(ownName_, secureValue);
    }
    if (status != SCTX_OK) {
        error = "begin_user_work: UsedSecureParam " + ownName_ + "=" + SCTX_status_text(status);
        Log(error, "sec");
        return -1;
    }
    return slot;
}

// Feeds one token into the context and returns 1 when this side has finished, 0 when another token
// is needed and -1 on failure. An answer may accompany both 0 and 1, so the caller has to look at
// it in either case.
std::int32_t Tautorize_work_cesh::next_chag(std::int32_t index, std::string_view token, std::string& answer) {
    answer.clear();
    // Set in advance for the case that the slot is empty; it is cleared as soon as the item is
    // found.
    std::string error = "не найден пользователь: " + std::to_string(index);
    std::int32_t result = -1;
    if (const TAutorizeItem item = get_item(index)) {
        error.clear();
        TSecCtxStatus status = SCTX_GENERAL_ERROR;
        {
            MutexLock<T_CRITICAL_SECTION> guard(item->CRIT);
            status = item->context->Side() == 'C' ? item->context->ClientStep(token, answer)
                                                  : item->context->ServerStep(token, answer);
        }
        if (status == SCTX_CONTINUE_NEEDED) result = 0;
        if (status == SCTX_COMPLETED) result = 1;
        if (result < 0) {
            // Output of a failed step is discarded, so that it cannot be sent on by mistake.
            answer.clear();
            error = "ошибка авторизации: " + SCTX_status_text(status);
        } else {
            Log("Tautorize_work_cesh.next_chag: " + SCTX_status_text(status) + "  " + autorize_item_text(item.get()),
                "debug");
        }
    }
    if (!error.empty()) Log("next_chag: " + error, "sec");
    return result;
}

// Returns the lowest matching slot, or -1. Server contexts (kind 's') match by server name, the
// others by application server and both thread numbers.
std::int32_t Tautorize_work_cesh::find_contecst(std::int32_t number1, std::int32_t number2, char kind,
                                                const std::string& login, const std::string& server,
                                                const std::string& appserver, std::int32_t thread_n,
                                                std::int32_t thread_a) {
    try {
        MutexLock<T_CRITICAL_SECTION> guard(lock_);
        for (std::size_t i = 0; i < items_.size(); ++i) {
            Ttautorize_work_cesh_item* item = items_[i].get();
            if (!item || item->tip != kind) continue;
            // The item's lock is taken inside the table's lock. Code that already holds an item's
            // lock must not ask for the table's, or two threads could wait for each other.
            MutexLock<T_CRITICAL_SECTION> itemGuard(item->CRIT);
            const char side = item->context->Side();
            // The login matters only for contexts of side 'A' or 'S', and "?" matches any login. A
            // context of side 'C' is found whatever login is given.
            if ((side == 'A' || side == 'S') && login != "?" && login != item->login) continue;
            if (kind == 's') {
                const char status = item->status.load();
                // Contexts in these two states are passed over, which lets a later context for the
                // same server be found.
                if (status == 'D' || status == 'd') continue;
                // The search also writes: the first usable slot still named "?" takes the name
                // searched for and so matches. A logon opened under "?" and answered by srv1 is
                // srv1's from then on, and a later search for srv2 does not match it.
                if (item->server == "?") item->server = server;
                if (item->server != server) continue;
            } else if (item->appserver != appserver || item->thread_n != thread_n || item->thread_a != thread_a) {
                continue;
            }
            return static_cast<std::int32_t>(i);
        }
    } catch (const std::exception& e) {
        Log(std::string("Tautorize_work_cesh.find_contecst.EXCEPTION ") + e.what(), "error");
    }
    return -1;
}

std::int32_t Tautorize_work_cesh::find_server(const std::string& server) {
    Log("Запрос на поиск сервера " + server, "debug");
    // The login "?" switches the login check off, and the application server and thread numbers
    // play no part for kind 's'.
    return find_contecst(0, 0, 's', "?", server, "", 0, 0);
}

// Returns a shared pointer, so the item outlives the lock and even a clear() made meanwhile. Null
// stands for an index out of range, an empty slot or a context in state 'd', so callers need one
// test only.
TAutorizeItem Tautorize_work_cesh::get_item(std::int32_t index) const {
    MutexLock<T_CRITICAL_SECTION> guard(lock_);
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return nullptr;
    const TAutorizeItem& item = items_[static_cast<std::size_t>(index)];
    if (!item || item->status.load() == 'd') return nullptr;
    return item;
}

// The visitor runs with the table locked and in slot order; it should be brief, because every
// lookup waits for it.
void Tautorize_work_cesh::for_each_item(
    const std::function<void(std::int32_t slot, Ttautorize_work_cesh_item& item)>& visit) const {
    MutexLock<T_CRITICAL_SECTION> guard(lock_);
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]) visit(static_cast<std::int32_t>(i), *items_[i]);
}

bool Tautorize_work_cesh::item_ready(std::int32_t index) const {
    const TAutorizeItem item = get_item(index);
    // True only when both sides have accepted, since au is set from the two halves together.
    return item && item->au.load();
}

void Tautorize_work_cesh::clear() {
    currentIndex_ = -1;
    std::vector<TAutorizeItem> taken;
    {
        // Items are moved out under the lock and destroyed after it, because their destructors
        // call into the package and take the items' own locks. The emptied slots stay in the table
        // for reuse.
        MutexLock<T_CRITICAL_SECTION> guard(lock_);
        for (TAutorizeItem& slot : items_) {
            if (!slot) continue;
            Log("удаляем контекст авторизации (clear): " + autorize_item_text(slot.get()), "debug");
            taken.push_back(std::move(slot));
            slot = nullptr;
        }
    }
    // Freed here, after the lock: an item that a routine still uses lives until it lets go.
}

std::string Tautorize_work_cesh::server_list_text(std::int32_t index) const {
    const TAutorizeItem item = get_item(index);
    if (!item) return {};
    std::string text;
    MutexLock<T_CRITICAL_SECTION> guard(item->CRIT);
    for (const std::string& server : item->server_list) text += server;
    return text;
}

PMessageRecord Tautorize_work_cesh::t_message_set_cript_telo(char direction, const TMessageRecord& record,
                                                             const std::string& key, std::int32_t optionBits,
                                                             Ttautorize_work_cesh_item* item) {
    // The record is only read here: every successful path returns a new one, even when nothing had
    // to change. The body is enciphered under the given key and marked with a flag of its own.
    static const std::string kPlace = "t_message_set_cript_telo";
    const RunningCall running(&T_SecuritySync::IncCriptTelo, &T_SecuritySync::DecCriptTelo);
    const bool encipher = direction == '1';
    std::string error;
    try {
        const std::uint8_t flags = record.flags();
        const bool on = (flags & MSG_FLAG_CRIPT_TELO) != 0;
        if (encipher == on) return tuz_copy_message(&record);
        // Checked after the flag, so a record already in the wanted state needs no key.
        if (key.empty()) {
            error = "не задан ключ";
        } else {
            // The two directions find their bytes differently: plain data by its stated length,
            // enciphered data by everything up to `len`.
            const Span span = encipher ? DataSpan(record) : EncipheredBodySpan(record);
            if (span.length == 0) {
                PMessageRecord copy = tuz_copy_message(&record);
                copy->set_flags(Toggled(flags, MSG_FLAG_CRIPT_TELO, encipher));
                return copy;
            }
            const std::string_view part = SpanBytes(record, span);
            const std::uint32_t lengthAndMode = LengthAndMode(span.length, optionBits);
            Attempt attempt;
            if (item) {
                attempt = ItemAttempt(*item, encipher, part, lengthAndMode, key);
            } else {
                // Without an item the cache's own context is used, made on first need. Creation
                // and use share one lock, so two threads can neither make it twice nor use it at
                // once. The captured references are good because the attempt runs before this
                // block ends.
                attempt = [&](std::string& out, std::string& lastKey) {
                    MutexLock<T_CRITICAL_SECTION> guard(defaultLock_);
                    if (!defaultContext_) defaultContext_ = SecurityContextCreate(kPackage, 'C');
                    const TSecCtxStatus status =
                        CallContext(*defaultContext_, {}, encipher, part, lengthAndMode, key, out);
                    lastKey = defaultContext_->LastKey();
                    return status;
                };
            }
            if (PMessageRecord result = ReplaceSpan(record, span, attempt, kPlace, encipher, running, error)) {
                // Only the flag is changed. The inner data length is left at the plain size in
                // both directions, which is why deciphering measures the body by `len`.
                result->set_flags(Toggled(flags, MSG_FLAG_CRIPT_TELO, encipher));
                return result;
            }
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    LogFailure(kPlace, direction, error, &record, item, std::string(15, ' '), true);
    return nullptr;
}

void Tautorize_work_cesh::set_service_name(const std::string& service) {
    // The string is copied under the lock in both the setter and the getter, so a reader never
    // sees one half replaced.
    MutexLock<T_CRITICAL_SECTION> guard(lock_);
    serviceName_ = service;
}

std::string Tautorize_work_cesh::service_name() {
    MutexLock<T_CRITICAL_SECTION> guard(lock_);
    return serviceName_;
}

std::string Tautorize_work_cesh::autorize_server_name() const {
    MutexLock<T_CRITICAL_SECTION> guard(lock_);
    return autorizeServer_;
}

void Tautorize_work_cesh::set_autorize_server_name(const std::string& server) {
    MutexLock<T_CRITICAL_SECTION> guard(lock_);
    autorizeServer_ = server;
}

void Tautorize_work_cesh::set_session_threads(std::int32_t thread_n, std::int32_t thread_a) {
    serThreadN_ = thread_n;
    serThreadA_ = thread_a;
}

void Tautorize_work_cesh::session_threads(std::int32_t& thread_n, std::int32_t& thread_a) {
    thread_n = serThreadN_.load();
    thread_a = serThreadA_.load();
}

void Tautorize_work_cesh::set_tls(std::int32_t slot, bool established) {
    if (const TAutorizeItem item = get_item(slot)) item->tls = established;
}

std::int32_t Tautorize_work_cesh::max_connect_ms() {
    // Converts days to milliseconds. Half a unit is added before the cut to an integer, because 60
    // seconds held as a fraction of a day may come out just under 60000 and would otherwise lose a
    // millisecond.
    return static_cast<std::int32_t>(connect_limit.load() * 86400000.0 + 0.5);
}

void Tautorize_work_cesh::link_disconnected(TDateTime when) {
    std::int32_t working = 1;
    // Moves the state from 1 (working) to 2 in one atomic step. Only the call that makes the
    // change records the time, so repeated reports of the same drop keep the first moment, and a
    // session that was not working is left alone.
    if (session_state.compare_exchange_strong(working, 2)) session_time = when;
}

PMessageRecord Tautorize_work_cesh::cript_message(std::int32_t slot, char direction, PMessageRecord record) {
    const TAutorizeItem item = get_item(slot);
    // A record whose slot has no context is dropped, not passed on unchanged: the null result
    // tells the caller that there is nothing to send or handle.
    if (!item) {
        Log("Tautorize_work_cesh.cript_message: нет криптоконтекста " + std::to_string(slot) +
                ", запись отброшена: " + tuz_message_header_text(record.get()),
            "error");
        return nullptr;
    }
    return autorize_cript_message(item.get(), direction, record);
}

// Replaces the pointer only; a cache stored earlier is neither cleared nor deleted.
void SetAutorizeWorkCesh(Tautorize_work_cesh* cache) { g_cache.store(cache); }

Tautorize_work_cesh* autorize_work_cesh() { return g_cache.load(); }

bool autorize_send_txt1(const std::string& text, const std::string& name, std::int32_t index, bool plain) {
    if (tuz_str_empty(text)) return false;
    try {
        Tautorize_work_cesh* cache = autorize_work_cesh();
        if (!cache) throw std::runtime_error("не создан кэш криптоконтекстов");
        std::unique_ptr<TClientDataSet> layout = soob_struct_txt1();
        layout->Append();
        layout->FieldByName("name").SetAsString(cache->name());
        layout->FieldByName("text").SetAsString(text);
        layout->FieldByName("server").SetAsString(cache->own_name());
        layout->Post();
        // The plain form is addressed to the given name and does not use the index; the other form
        // is sent with the slot's index and ignores the name.
        if (plain)
            return cl_send_create_message_from_ClientDataSet3(layout.get(), "syst", "txt1", cache->service_name(),
                                                              name);
        return cl_send_create_crmessage_from_ClientDataSet3(layout.get(), "syst", "txt1", true, index,
                                                            cache->service_name());
    } catch (const std::exception& e) {
        Log(std::string("autorize_send_txt1: ") + e.what(), "error");
        return false;
    }
}

// ---- the decoder's services ----------------------------------------------------------------------

std::int32_t TAutorizeDecoderServices::find_contecst(std::int32_t userNumber, std::int32_t contextNumber,
                                                     const std::string& user, const std::string& server,
                                                     const std::string& appserver, char side) {
    // The decoder's two numbers serve both as the user and context numbers and as the thread
    // numbers, and its `side` is passed as the kind of context to look for.
    return cache_.find_contecst(userNumber, contextNumber, side, user, server, appserver, userNumber, contextNumber);
}

std::string TAutorizeDecoderServices::autorize_item_text(std::int32_t slot) {
    // The leading :: picks the free function of the same name. For an empty slot it receives null
    // and gives an empty text.
    return ::autorize_item_text(cache_.get_item(slot).get());
}

PMessageRecord TAutorizeDecoderServices::t_message_set_cript3(char direction, PMessageRecord record,
                                                              std::int32_t slot) {
    // Holding the item here keeps the context alive for the whole call, even if the cache is
    // cleared meanwhile.
    const TAutorizeItem item = cache_.get_item(slot);
    if (!item) {
        Log("t_message_set_cript3: нет криптоконтекста " + std::to_string(slot) + ": " +
                tuz_message_header_text(record.get()),
            "error");
        return nullptr;
    }
    return ::t_message_set_cript3(direction, std::move(record), item.get(), item->option_bits);
}

PMessageRecord TAutorizeDecoderServices::t_message_set_cript_telo(char direction, const TMessageRecord& record,
                                                                  const std::string& key, std::int32_t optionBits) {
    // No item is given, so the work is done by the cache's shared context under the key passed in.
    return cache_.t_message_set_cript_telo(direction, record, key, optionBits, nullptr);
}

std::int32_t TAutorizeDecoderServices::autorize_cripto_option_bits() {
    std::int32_t bits = 0;
    // Returns the plain option number (3 or 0); the shifted bits are dropped.
    return ::autorize_cripto_option_bits(bits);
}

std::optional<std::string> TAutorizeDecoderServices::get_torg(const std::string& wservis) {
    // An unset hook gives the same answer as one that finds nothing: no value.
    return on_get_torg ? on_get_torg(wservis) : std::nullopt;
}
