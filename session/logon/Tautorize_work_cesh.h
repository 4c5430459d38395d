#pragma once
// The cache of authorisation contexts: one item per user and peer server, each owning a
// security context of the package "PGPSecuPkgA". The handshake creates the application
// server's item and steps it with the server's tokens; once both sides have authorised each
// other, records are enciphered and deciphered under the item: whole after the header (flag
// bit 7), the data part under a trading system's key (bit 4) or the data part of an addressed
// record (bit 6). The cache also keeps what the handshake agreed with the server: names,
// thread numbers and the link's time-outs.
//
// Threads: the socket's thread deciphers what arrives while the user-interface thread
// enciphers what it sends, steps the handshake and may clear the cache. Items are
// shared-owned, so clearing never frees an item that a routine still uses; every call into an
// item's security context holds the item's CRIT, since a context serves one caller at a time.
// The cache's lock comes before an item's CRIT, and neither is held while the link sends.
//
// Ownership of records goes by the signatures: a routine that takes PMessageRecord by value
// owns it and frees it on failure; one that takes PMessageRecord& leaves it to the caller on
// failure and empties it on success; one that takes a const record never frees it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/BSecurePackage.h"
#include "foundation/ThreadSafety.h"
#include "foundation/TracedCriticalSection.h"
#include "net/TLinkSession.h"
#include "net/TMessageRecord.h"
#include "platform/DateTime.h"
#include "session/client/TDecoderServices.h"

// The name of a security status: "SCTX_OK" for 9 and so on; "SCTX_NOT_DEFINED" for a code that
// has none.
std::string SCTX_status_text(int status);

// The options of the loaded OpenPGP engine: 3 when its major version is 4 or more, else 0;
// bits is that value shifted left by 24 (the message mode of the length argument).
std::int32_t autorize_cripto_option_bits(std::int32_t& bits);
// The bits alone: what the logon message offers the server as its "cipher".
std::int32_t autorize_cripto_option_flags();

// One call into a security context for one message: encipher or decipher data under the mode
// of lengthAndMode's high byte with the key text. Empty: the context's own EncryptMessage and
// DecryptMessage.
using TContextCall = std::function<TSecCtxStatus(TSecurityContext& context, bool encipher, std::string_view data,
                                                 std::uint32_t lengthAndMode, std::string_view key, std::string& out)>;

class Ttautorize_work_cesh_item {
public:
    // Creates the security context of the package "PGPSecuPkgA" with the context's side.
    Ttautorize_work_cesh_item(std::int32_t number1, std::int32_t number2, char contextSide);
    // Frees the rights object, the server list and the context, logging a step that fails.
    ~Ttautorize_work_cesh_item();
    Ttautorize_work_cesh_item(const Ttautorize_work_cesh_item&) = delete;
    Ttautorize_work_cesh_item& operator=(const Ttautorize_work_cesh_item&) = delete;

    // Set before the item is put into its slot, read-only afterwards.
    const std::int32_t number1;  // 0 from every client caller
    const std::int32_t number2;
    char tip = 's';  // 's' the client's item of a server, 'c' an item of a client
    std::string login;
    std::string users_name;    // empty in the client
    std::string secure_param;  // the secure parameter given to the context (the password); wiped at the end
    std::string grp;           // empty in the client
    std::string further;       // empty in the client
    std::string appserver;
    std::int32_t thread_n = -1;
    std::int32_t thread_a = -1;
    std::int32_t ser_thread_n = -1;
    std::int32_t ser_thread_a = -1;
    std::int32_t upser_thread_n = 0;
    std::int32_t upser_thread_a = 0;
    std::int32_t option_result = 0;  // autorize_cripto_option_bits at creation
    std::int32_t option_bits = 0;
    TDateTime dat_create = 0;
    std::shared_ptr<void> prava_ecp;  // a server's rights object; never set in the client

    // Written by the handshake on the user-interface thread, read by the socket's thread.
    std::atomic<char> status{'0'};  // '0' new, 'y' authorised, 'n' refused, 'd'/'D' removed
    std::atomic<TDateTime> dat_del{0};
    std::atomic<bool> au_current{false};
    std::atomic<bool> au_remoute{false};
    std::atomic<bool> au{false};
    std::atomic<bool> ReportState{false};
    // The connection runs over an established TLS session.
    std::atomic<bool> tls{false};
    // Tests replace the call into the context with one that fails; set before the item is used.
    TContextCall context_call;

    // Every use of the context and of the texts below; taken after the cache's lock, never
    // held while a record is sent.
    mutable T_CRITICAL_SECTION CRIT;
    // The peer server; "?" until a server's answer names it (a wildcard).
    std::string server GUARDED_BY(CRIT) = "?";
    std::vector<std::string> server_list GUARDED_BY(CRIT);
    std::unique_ptr<TSecurityContext> context PT_GUARDED_BY(CRIT);
};

using TAutorizeItem = std::shared_ptr<Ttautorize_work_cesh_item>;

// server for an item of kind 's', appserver for kind 'c', else empty.
std::string autorize_item_server_name(const Ttautorize_work_cesh_item* item);
// "C:s SERVER # login (thread_n-thread_a) st=S"; empty for no item.
std::string autorize_item_text(const Ttautorize_work_cesh_item* item);

// Whole record after the header (bit 7), or the data of a version-3 "syst"/"reco" record:
// direction '1' enciphers, any other deciphers. A record already in the direction's state, no
// item, or an unauthorised item with a clear outgoing record: the record itself. Success:
// the record to use (record is emptied). Failure: nothing, record stays the caller's; the
// reason is logged, and so is a result longer than a record can be.
PMessageRecord t_message_set_cript(char direction, PMessageRecord& record, Ttautorize_work_cesh_item* item,
                                   std::int32_t optionBits);
// The data part of an addressed record (bit 6), `l` following it in versions 2, 3 and 6. The
// record is consumed: failure frees it and answers nothing.
PMessageRecord t_message_set_cript3(char direction, PMessageRecord record, Ttautorize_work_cesh_item* item,
                                    std::int32_t optionBits);
// t_message_set_cript with the item's option bits; no record gives nothing.
PMessageRecord autorize_cript_message(Ttautorize_work_cesh_item* item, char direction, PMessageRecord& record);
// Enciphers the data of an addressed record under the item (the body encipherment of the
// senders under a crypto slot); failure frees the record and answers nothing.
PMessageRecord autorize_cript3_out(Ttautorize_work_cesh_item* item, PMessageRecord record);

class Tautorize_work_cesh : public TLinkCrypto {
public:
    // Side 'c' in the client; name is the user's name and also the cache's own name.
    Tautorize_work_cesh(char side, const std::string& name);
    ~Tautorize_work_cesh() override;
    Tautorize_work_cesh(const Tautorize_work_cesh&) = delete;
    Tautorize_work_cesh& operator=(const Tautorize_work_cesh&) = delete;

    // A new item in the first empty slot; its slot, or -1 with error set (the item stays in
    // its slot when the context refuses the secure value).
    std::int32_t begin_user_work(std::int32_t number1, std::int32_t number2, char contextSide, char kind,
                                 const std::string& login, const std::string& users_name, const std::string& grp,
                                 const std::string& further, const std::string& server, const std::string& appserver,
                                 std::int32_t thread_n, std::int32_t thread_a, const std::string& secureValue,
                                 std::string& error);
    // One handshake step of a slot with the peer's token: 0 send answer and wait, 1 completed,
    // -1 refused (logged).
    std::int32_t next_chag(std::int32_t index, std::string_view token, std::string& answer);
    // The first item that matches; a server item whose server is still "?" takes the server
    // asked for. -1 when none.
    std::int32_t find_contecst(std::int32_t number1, std::int32_t number2, char kind, const std::string& login,
                               const std::string& server, const std::string& appserver, std::int32_t thread_n,
                               std::int32_t thread_a);
    // Any thread; nothing for an index outside the slots, an empty slot or a removed item.
    TAutorizeItem get_item(std::int32_t index) const;
    bool item_ready(std::int32_t index) const;
    std::string server_list_text(std::int32_t index) const;
    // Calls visit for every occupied slot in slot order, removed items included, under the
    // cache's lock (the visitor may take an item's CRIT, which comes after it).
    void for_each_item(const std::function<void(std::int32_t slot, Ttautorize_work_cesh_item& item)>& visit) const;
    // The data part under a trading system's key (bit 4); without an item, the cache's default
    // context. `l` keeps the plain data's length, so a deciphered part runs to `len`. Answers a
    // new record or nothing (logged); the given record stays the caller's.
    PMessageRecord t_message_set_cript_telo(char direction, const TMessageRecord& record, const std::string& key,
                                            std::int32_t optionBits, Ttautorize_work_cesh_item* item);

    const std::string& name() const { return name_; }
    char side() const { return side_; }
    const std::string& own_name() const { return ownName_; }
    void set_current_index(std::int32_t index) { currentIndex_ = index; }
    void set_service_name(const std::string& service);
    std::string autorize_server_name() const;
    void set_autorize_server_name(const std::string& server);
    void set_session_threads(std::int32_t thread_n, std::int32_t thread_a);

    // The session: state 0 none, 1 working, 2 disconnected, and since when.
    std::atomic<TDateTime> session_time{0};
    std::atomic<std::int32_t> session_state{0};
    // The link's time-outs (date-time spans), which the server's confirmation may replace.
    std::atomic<TDateTime> poll_interval;
    std::atomic<TDateTime> poll_answer_wait;
    std::atomic<TDateTime> reconnect_limit;
    std::atomic<TDateTime> connect_limit;

    // ---- TLinkCrypto ----
    void clear() override;
    bool has_item(std::int32_t slot) override { return get_item(slot) != nullptr; }
    void set_tls(std::int32_t slot, bool established) override;
    std::int32_t current_index() override { return currentIndex_.load(); }
    std::int32_t find_server(const std::string& server) override;
    std::string server_name(std::int32_t slot) override { return autorize_item_server_name(get_item(slot).get()); }
    std::string service_name() override;
    void session_threads(std::int32_t& thread_n, std::int32_t& thread_a) override;
    std::int32_t max_connect_ms() override;
    void link_disconnected(TDateTime when) override;
    // Without the slot's item the record is dropped (logged): nothing meant to be enciphered
    // goes out, or comes in, as it was.
    PMessageRecord cript_message(std::int32_t slot, char direction, PMessageRecord record) override;

private:
    const std::string name_;
    const char side_;
    const std::string ownName_;
    std::atomic<std::int32_t> currentIndex_{-1};
    std::atomic<std::int32_t> serThreadN_{-1};
    std::atomic<std::int32_t> serThreadA_{-1};
    // Slot allocation, clearing and every read of the slots and the names below (both threads).
    mutable T_CRITICAL_SECTION lock_;
    std::vector<TAutorizeItem> items_ GUARDED_BY(lock_);
    std::string serviceName_ GUARDED_BY(lock_);
    std::string autorizeServer_ GUARDED_BY(lock_);
    // The default context of body keys, made on first use and used by one caller at a time.
    T_CRITICAL_SECTION defaultLock_;
    std::unique_ptr<TSecurityContext> defaultContext_ GUARDED_BY(defaultLock_);
};

// The process-wide cache; nullptr outside the client's work. Set and cleared on the
// user-interface thread by the client's start and end of work.
void SetAutorizeWorkCesh(Tautorize_work_cesh* cache);
Tautorize_work_cesh* autorize_work_cesh();

// Sends a text to the server through a slot's context: "syst"/"txt1" with the cache's name and
// own name; plain to the service of `name`, else with its data enciphered under the slot.
// Nothing for a blank text. User-interface thread.
bool autorize_send_txt1(const std::string& text, const std::string& name, std::int32_t index, bool plain);

// The decoder's crypto services over the cache; the trading systems' body keys come from a
// hook (nothing while none is set).
class TAutorizeDecoderServices : public TDecoderServices {
public:
    explicit TAutorizeDecoderServices(Tautorize_work_cesh& cache) : cache_(cache) {}

    std::function<std::optional<std::string>(const std::string& wservis)> on_get_torg;

    std::int32_t find_contecst(std::int32_t userNumber, std::int32_t contextNumber, const std::string& user,
                               const std::string& server, const std::string& appserver, char side) override;
    bool item_ready(std::int32_t slot) override { return cache_.item_ready(slot); }
    std::string autorize_item_text(std::int32_t slot) override;
    PMessageRecord t_message_set_cript3(char direction, PMessageRecord record, std::int32_t slot) override;
    PMessageRecord t_message_set_cript_telo(char direction, const TMessageRecord& record, const std::string& key,
                                            std::int32_t optionBits) override;
    std::int32_t autorize_cripto_option_bits() override;
    std::optional<std::string> get_torg(const std::string& wservis) override;

private:
    Tautorize_work_cesh& cache_;
};
