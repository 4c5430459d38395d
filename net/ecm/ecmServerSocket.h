#pragma once
// The server of the secure socket protocol: it answers each connection's authorisation request
// with its own providers and key table, agrees the session key, checks the connection test
// and exchanges session data with each connection. Every connection carries its own provider
// set (ecmSocketCSP.h) from its first request on; a later request replaces it, a refused one
// frees it and closes the connection, and the set goes with the connection (DoneClient).
//
// A connection's session data is taken only after its connection test passed.
//
// Threads: the handlers run on each connection's event thread; the library runs them, and
// DoneClient on whatever thread releases a connection, under this server's Lock, so a set is
// never freed while a handler of its connection runs. SendDataTo and SendResponceTo take that
// lock too (call them on a connection's own handler, or hold LockClients, for the connection
// to stay valid). The set's Lock comes after the library's and nothing is sent under it.

#include "crypto/ecm/ecmKeyTable.h"
#include "net/ecm/ecmSocketCSP.h"
#include "net/sockets/svServerSocket.h"

#include <atomic>
#include <cstdint>
#include <string>

class T_TransportDataPacket;

// The server's own side: its user name (whose key record holds the server's encryption key)
// and the key table it reads every user's keys from.
struct TEcmServerSettings {
    std::string User;
    std::int32_t StoreKind = 0;
    std::string StoreFile;
};

class TecmServerSocket : public TsvServerSocket {
public:
    explicit TecmServerSocket(TEcmServerSettings settings);

    bool SendDataTo(TsvBaseSocket* connection, const void* bytes, std::int32_t count, std::int32_t& messageId);
    bool SendResponceTo(TsvBaseSocket* connection, std::int32_t action, const std::string& data, std::int32_t requid);

    void InitClient(TsvBaseSocket* connection) override;
    void DoneClient(TsvBaseSocket* connection) override;
    void OnConnect(TsvBaseSocket* socket) override;
    void OnDisconnect(TsvBaseSocket* socket) override;
    void OnEventLog(TsvBaseSocket* socket, int kind, const std::string& text, int code) override;
    void OnErrorLog(TsvBaseSocket* socket, int kind, const std::string& text, int code) override;
    // Only the protocol's frames: code -12 of kinds 1, 3 and 5, and code -13.
    void CheckHeader(TsvBaseSocket* socket, const TsvMsgHeader& header, bool& accepted) override;
    void OnMessage(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t payloadLength,
                   const char* payload) override;

    // Each new provider set's messages in collection take at most this many announced bytes.
    std::atomic<std::int32_t> MessageLimit;
    std::atomic<std::int32_t> PartSize{4096};
    const TEcmServerSettings Settings;
    const std::string Name = "ecmServer";
    const std::string LogPrefix = Name + ":TCP/IP ";

protected:
    ~TecmServerSocket() override;

private:
    void OnAuthRequest(TsvBaseSocket* connection, const TsvMsgHeader& header, std::int32_t length, const char* payload);
    void OnKeyChangeRequest(TsvBaseSocket* connection, const TsvMsgHeader& header, std::int32_t length,
                            const char* payload);
    void OnConnectionTest(TsvBaseSocket* connection, std::int32_t length, const char* payload);
    void OnDataPart(TsvBaseSocket* connection, const TsvMsgHeader& header, std::int32_t length, const char* payload);
    // The set's contexts for the request; false (logged) when a side's context cannot be made.
    bool MakeContexts(TecmSocketCSP& set, const std::string& signBlob) REQUIRES(set.Lock);
    bool ServerEstablishKey(TCSPCrypContext& context, std::int32_t bits, std::string& p, std::string& g,
                            std::string& x);
    // The test's verdict; failure holds the text of the log line when it failed.
    bool PassesTest(TecmSocketCSP& set, const T_TransportDataPacket& packet, std::string& failure) REQUIRES(set.Lock);
    // Frees the connection's set; under this server's Lock.
    void FreeSet(TsvBaseSocket* connection);
    // The reply to a request ("авторизацию", ...). A refusal is logged and the connection closed
    // after it, what is queued for the connection and then the reply sent first: the reply must
    // reach the peer ahead of the close.
    void SendReply(TsvBaseSocket* connection, std::int32_t param1, const std::string& stream, bool accepted,
                   const std::string& request);
};
