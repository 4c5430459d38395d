#pragma once
// The client of the secure socket protocol: once connected it authenticates its user to the
// server with the providers that SetCrypto configured, agrees a session key, proves both in
// a connection test, and then exchanges enciphered multi-part messages (ecmSocketMessages.h).
//
// Status: "0" idle, "1" request being built, "2" request sent, "3" test being built, "4" test
// sent, "7" authorised (session data flows, both ways). A refused request keeps the
// connection; a failed test closes it; a disconnection returns to "0" and drops the keys.
//
// The request goes out once the connection is usable: after the proxy's tunnel and the TLS
// handshake, when there are any (the library reports the TCP connection before them).
//
// Threads: the handlers run on the socket's event thread; SetCrypto, SendData and
// SendResponce on the caller's. Status, UserID and the provider set are the set's Lock's;
// frames are written after it is released. The handlers run inside the library's read, under
// the socket's lock, which must not be held while the send queue's is taken (the event thread
// takes them the other way round): what they write, and a close they ask for, wait until that
// read is over.

#include "net/ecm/ecmSocketCSP.h"
#include "net/sockets/svClientSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What SetCrypto reads of the caller's settings.
struct TEcmClientSettings {
    std::int32_t PartSize = 4096;
};

class TecmClientSocket : public TsvClientSocket {
public:
    TecmClientSocket();

    // Configures the providers of the next authorisation (and starts it at once on a connected
    // socket): the encryption side from cryptContext (Csp 0: none), the signing side from
    // signContext. False, logged, when a side's context cannot be made.
    bool SetCrypto(const TEcmClientSettings& settings, bool publicOnly, bool cryptPublicOnly,
                   const TEcmSecureContext& signContext, const TEcmSecureContext& cryptContext) EXCLUDES(CSP->Lock);
    void SendAuthRequest() EXCLUDES(CSP->Lock);
    // One session message in parts; messageId -1 when it was not sent. Only in "7".
    bool SendData(const void* bytes, std::int32_t count, std::int32_t& messageId) EXCLUDES(CSP->Lock);
    bool SendResponce(std::int32_t action, std::int32_t requid, const std::string& data) EXCLUDES(CSP->Lock);
    // The connection is not usable, or the provider set is not ready.
    bool IsNotReady() const EXCLUDES(CSP->Lock);
    // Status equals expected; otherwise "status: %s!=%s" is logged.
    bool CheckStatus(char expected) const EXCLUDES(CSP->Lock);

    char Status() const EXCLUDES(CSP->Lock);
    std::int32_t UserID() const EXCLUDES(CSP->Lock);

    void OnConnect(TsvBaseSocket* socket) override;
    void OnDisconnect(TsvBaseSocket* socket) override;
    // Read and write readiness (events 1204 and 1206) stay out of the protocol's log.
    void OnEventLog(TsvBaseSocket* socket, int kind, const std::string& text, int code) override;
    void OnErrorLog(TsvBaseSocket* socket, int kind, const std::string& text, int code) override;
    void OnMessage(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t payloadLength,
                   const char* payload) override;
    // Written by a handler: kept until the read that runs it is over (see the top of this file).
    std::int32_t SendBinMsg(std::int32_t code, std::int32_t param1, std::int32_t length, const void* bytes,
                            std::int32_t param2) override;
    std::int32_t SendStream(std::int32_t code, std::int32_t param1, const std::string* stream,
                            std::int32_t param2) override;
    // The events after which the connection may have become usable: the request waiting for
    // it goes out then. After a read, what its handlers wrote goes out first.
    void FDConnect(TSocket handle, int errorCode) override;
    void FDRead(TSocket handle, int errorCode) override;
    void FDWrite(TSocket handle, int errorCode) override;

    // The set's messages in collection take at most this many announced bytes.
    void SetMessageLimit(std::int32_t bytes);

    // In bytes: 1024 to 65536, else 4096.
    std::atomic<std::int32_t> PartSize{4096};
    const std::unique_ptr<TecmSocketCSP> CSP;
    const std::string Name = "ecmClient";
    const std::string LogPrefix = Name + ":TCP/IP ";

protected:
    ~TecmClientSocket() override;

private:
    bool CheckStatusLocked(char expected) const REQUIRES(CSP->Lock);
    bool IsNotReadyLocked() const REQUIRES(CSP->Lock);
    // The request's packet image and its key length; false when there is nothing to send.
    bool BuildAuthRequest(std::string& stream, std::int32_t& bits) REQUIRES(CSP->Lock);
    bool EstablishSessionKey(const std::string& p, const std::string& x) REQUIRES(CSP->Lock);
    // The test's packet image; false when there is nothing to send.
    bool BuildConnectionTest(std::string& stream) REQUIRES(CSP->Lock);
    void SendConnectionTest() EXCLUDES(CSP->Lock);
    // Logs the server's reply to the request ("авторизацию", ...); false when it refused.
    bool ReplyAccepted(const TsvMsgHeader& header, const std::string& request, const std::string& p,
                       const std::string& g, const std::string& x) REQUIRES(CSP->Lock);
    void OnAuthRequestReply(const TsvMsgHeader& header, std::int32_t length, const char* payload) EXCLUDES(CSP->Lock);
    void OnKeyExchangeReply(const TsvMsgHeader& header, std::int32_t length, const char* payload) EXCLUDES(CSP->Lock);
    void OnTestResult(const TsvMsgHeader& header) EXCLUDES(CSP->Lock);
    void OnDataPart(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t length, const char* payload)
        EXCLUDES(CSP->Lock);
    void SendPendingAuthRequest();
    // The calling thread runs this socket's message handler.
    bool InHandler() const;
    // What the handlers of the last read wrote, in order; then the close one of them asked for.
    void SendDeferred();

    struct DeferredFrame {
        std::int32_t code = 0;
        std::int32_t param1 = 0;
        std::int32_t param2 = 0;
        std::string payload;
    };
    // Filled and emptied by the event thread only.
    std::vector<DeferredFrame> deferred_;
    bool closeAfterRead_ = false;

    char status_ GUARDED_BY(CSP->Lock) = '0';
    std::int32_t userID_ GUARDED_BY(CSP->Lock) = -1;
    // Set by OnConnect, taken by the first event that finds the connection usable.
    std::atomic<bool> authPending_{false};
};
