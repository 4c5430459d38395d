#pragma once
// Session data of the secure socket protocol arrives as numbered messages cut into parts. The
// messages of one connection in collection, found by their id, each growing with its parts; a
// completed one is deciphered with the connection's session key, read as a named-field packet
// and acted on by its action code:
//
//   0   answer          logged
//   1   error answer    logged as an error
//   10  -               fewer than 7 fields: answered as bad; otherwise nothing
//   11  -               nothing
//   12  document        fewer than 8 fields: answered as bad; otherwise handed to ecmDispatcher
//
// A bad message is answered with a Responce of action 1 that carries the error text, its
// requid the message's id. A connection's messages in collection share one limit of announced
// bytes (MaxTotal) and their number is bounded: a first part that would go beyond either is
// refused the same way, and its later parts are dropped as those of an unknown message.
//
// Threads: parts arrive on the connection's event thread, which runs every step here. The
// list's lock guards the messages; a part is added under the connection's lock (its session
// key), which is taken first. A completed message leaves the list before it is acted on, so
// that its answers are sent with no lock held.

#include "foundation/ThreadSafety.h"
#include "foundation/acList.h"
#include "foundation/acSyncObjs.h"
#include "net/ecm/ecmSocketCSP.h"
#include "platform/MessageLoop.h"

#include <atomic>
#include <cstdint>
#include <string>

class TsvBaseSocket;
class TecmSocketMessages;

// The window that receives documents as WM_APP_ECM_DATA (platform/AppMessages.h); 0: none, and
// documents are only logged.
extern std::atomic<WindowHandle> ecmDispatcher;

// The limit of announced bytes of a connection's messages in collection, and of their number.
inline constexpr std::int32_t kEcmMaxMessageTotal = 64 * 1024 * 1024;
inline constexpr std::int32_t kEcmMaxMessagesInCollection = 64;

class TecmSocketMessage : public TAC_LockClass {
public:
    TecmSocketMessage(TecmSocketMessages* owner, TsvBaseSocket* socket, TecmSocketCSP* csp, std::int32_t messageId,
                      std::int32_t total) REQUIRES(csp->Lock);

    // The part step, deciphering a completed message with context (none: plain). Finished is
    // set when the message is to go after this part (completed or failed); complete tells
    // that plain holds the message's plain bytes. Under the set's lock, whose context it is.
    void AddPart(const char* bytes, std::int32_t count, TCSPCrypContext* context, std::string& plain, bool& complete);

    TecmSocketMessages* const Owner;
    TsvBaseSocket* const Socket;
    // The parts received so far, back to back.
    std::string Data;
    // The announced length in bytes.
    const std::int32_t Total;
    std::int32_t Received = 0;
    bool Finished = false;
    TecmSocketCSP* const CSP;
    // "rID".
    const std::int32_t MessageId;
    // "uID": the set's Id.
    const std::int32_t SetId;
    const std::string User;
    std::int32_t Parts = 0;
};

class TecmSocketMessages : public TAC_List {
public:
    explicit TecmSocketMessages(TecmSocketCSP* csp);
    // Frees every message.
    ~TecmSocketMessages() override;

    // Starts a message of total bytes on socket; none when the id is in collection already,
    // the socket holds no set, or a limit refuses it (answered with action 1).
    TecmSocketMessage* ADDItem(TsvBaseSocket* socket, std::int32_t messageId, std::int32_t total) EXCLUDES(csp_->Lock);
    // Adds a part to the message; a completed one is acted on, a failed one dropped.
    void ADDData(TsvBaseSocket* socket, std::int32_t messageId, std::int32_t count, const char* bytes)
        EXCLUDES(csp_->Lock);
    // Under the list's lock (the caller holds it).
    TecmSocketMessage* Find(std::int32_t messageId) const;
    std::int32_t IndexOf(std::int32_t messageId) const;
    // Takes the message out under the list's lock and frees it.
    void Remove(std::int32_t messageId);
    void Clear();

    // What a completed message says (see the top of this file).
    virtual void OnData(TecmSocketMessage* message, const char* bytes, std::int32_t count);
    // Each line of the trimmed text with EcmLogError / EcmLog.
    virtual void LogError(TecmSocketMessage* message, const std::string& text);
    virtual void LogInfo(TecmSocketMessage* message, const std::string& text);

    // A Responce on socket by the protocol side that owns its set: the client's SendResponce,
    // or its server's SendResponceTo; false without a set or owner of either kind.
    static bool SendResponce(TsvBaseSocket* socket, std::int32_t action, std::int32_t requid, const std::string& data);

    // The messages in collection and the bytes they announced.
    std::int32_t Collecting();
    std::int64_t CollectingBytes();

    // Settable before the connection's data flows.
    std::atomic<std::int32_t> MaxTotal{kEcmMaxMessageTotal};

private:
    std::int64_t AnnouncedLocked() const;
    // The message's answer for a bad message; action 1.
    void AnswerBad(TsvBaseSocket* socket, std::int32_t messageId, const std::string& text);

    TecmSocketCSP* const csp_;
};
