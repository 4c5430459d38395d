#pragma once
// The secure socket protocol's client and server on 127.0.0.1, for its tests: a key table in a
// temporary folder (which is also the program folder, where GOST containers go), the log
// lines both write, the frames the server received, and the client's status after each control
// frame it handled. Plain, over TLS, or through tinyproxy.

#include "tests/net/SocketPeers.h"
#include "tests/net/peers/RealPeers.h"

#include "crypto/CryptoConstants.h"
#include "tests/crypto/KeyTableWriter.h"
#include "crypto/OpenSSLBinding.h"
#include "crypto/ecm/ecmCSP.h"
#include "crypto/ecm/mxDataPacket.h"
#include "foundation/StartParams.h"
#include "net/ecm/ecmClientSocket.h"
#include "net/ecm/ecmProtocol.h"
#include "net/ecm/ecmServerSocket.h"
#include "net/sockets/svHTTPProxy.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ecmpeers {

using sockpeers::Eventually;
using sockpeers::kHungMs;

enum class Transport { Plain, Tls, Proxy };

inline const char* TransportName(Transport t) {
    return t == Transport::Plain ? "Plain" : t == Transport::Tls ? "Tls" : "Proxy";
}

// The client's status right after it handled a control frame.
struct Handled {
    std::int32_t kind = 0;
    std::int32_t param2 = 0;
    char status = 0;
};

class RecordingClient : public TecmClientSocket {
public:
    void OnMessage(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t length,
                   const char* payload) override {
        TecmClientSocket::OnMessage(socket, header, length, payload);
        if (header.Code != kEcmControlCode) return;
        const char status = Status();
        std::lock_guard<std::mutex> g(lock_);
        handled_.push_back({header.Param1, header.Param2, status});
    }
    // The first control frame of kind that the client handled.
    bool WaitHandled(std::int32_t kind, Handled& out) {
        return Eventually([&] {
            std::lock_guard<std::mutex> g(lock_);
            for (const Handled& h : handled_)
                if (h.kind == kind) return out = h, true;
            return false;
        });
    }

private:
    std::mutex lock_;  // handled_: written on the event thread, read by the test
    std::vector<Handled> handled_;
};

// Certificates for the TLS runs, made once per test program.
inline const testsupport::TestCertificates* Certificates() {
    static std::unique_ptr<testsupport::TestCertificates> made = [] {
        auto c = std::make_unique<testsupport::TestCertificates>();
        return c->Make() ? std::move(c) : nullptr;
    }();
    return made.get();
}

inline KeyTableRow Row(const std::string& user, int csp, const std::string& storePassword) {
    KeyTableRow r;
    r.user = user;
    r.svc = 3;
    r.csp = csp;
    r.status = "A";
    r.storePassword = storePassword;
    r.signGuid = "{5A1E}";
    r.crypGuid = "{C0DE}";
    return r;
}

class EcmPair {
public:
    // Distinctive, so that a test can tell it never reaches the log.
    static constexpr const char* kClientPassword = "Пароль-хранилища-7";

    // Makes the server from its settings: a test's subclass, or the protocol's own.
    using ServerFactory = std::function<TecmServerSocket*(TEcmServerSettings)>;

    explicit EcmPair(Transport transport = Transport::Plain, const ServerFactory& make = {}) : transport_(transport) {
        savedProgram_ = ProgramPath();
        SetProgramPath(dir.file("torgclient"));
        TEcmServerSettings settings{"server", 1, KeyFile()};
        server.reset(make ? make(std::move(settings)) : new TecmServerSocket(std::move(settings)));
        serverFrames.Watch(*server);
    }
    ~EcmPair() {
        client.reset();
        server.reset();
        ReleaseMaterialisedKeys();
        SetProgramPath(savedProgram_);
    }
    EcmPair(const EcmPair&) = delete;
    EcmPair& operator=(const EcmPair&) = delete;

    std::string KeyFile() const { return dir.file("keys.db"); }
    void WriteKeys(const std::vector<KeyTableRow>& rows) { WriteKeyTable(KeyFile(), rows); }

    // The client's side of provider csp (0: none).
    TEcmSecureContext Context(int csp, const std::string& user = "client") const {
        TEcmSecureContext c;
        c.User = user;
        c.Svc = 3;
        c.Csp = csp;
        c.StoreKind = 1;
        c.StoreFile = KeyFile();
        c.StorePassword = kClientPassword;
        return c;
    }

    // The server listening (with TLS or behind the proxy as the transport says).
    ::testing::AssertionResult StartServer() {
        server->SetAddress("127.0.0.1");
        if (transport_ == Transport::Tls) {
            if (!Certificates()) return ::testing::AssertionFailure() << "the openssl command made no certificates";
            ossl_SetLibrariesMissing(false);
            if (!ossl_LoadLibraries()) return ::testing::AssertionFailure() << "OpenSSL did not load";
            server->SSLEnabled = true;
            server->SSLCertFile = Certificates()->File("server.pem");
            server->SSLKeyFile = Certificates()->File("server.key");
        }
        if (transport_ == Transport::Proxy && !proxy_.Start())
            return ::testing::AssertionFailure() << realpeers::Missing("tinyproxy", "tinyproxy");
        server->Open();
        if (!server->Ready.load() || server->GetLocalPort() == 0)
            return ::testing::AssertionFailure() << "the server does not listen";
        return ::testing::AssertionSuccess();
    }

    // Points the client at the server by the transport.
    void AimClient() {
        client->SetHost(transport_ == Transport::Tls ? "localhost" : "127.0.0.1");
        client->SetPort(server->GetLocalPort());
        if (transport_ == Transport::Tls) {
            client->SSLEnabled = true;
            client->SSLCAFile = Certificates()->File("ca.pem");
        }
        if (transport_ == Transport::Proxy) {
            TsvHTTPProxy& p = *client->HTTPProxy;
            p.ProxyActive = true;
            p.ProxyPeer.HostName = "127.0.0.1";
            p.ProxyPeer.Port = proxy_.Port();
        }
    }

    // Configures the client with the two sides and connects it.
    bool Connect(int signCsp, int crypCsp, std::int32_t partSize = 4096) {
        AimClient();
        TEcmClientSettings settings;
        settings.PartSize = partSize;
        const bool configured = client->SetCrypto(settings, false, false, Context(signCsp), Context(crypCsp));
        client->Open();
        return configured;
    }

    // The client authorised ("7") and the server's side past the test.
    ::testing::AssertionResult Authorised() {
        if (Eventually([&] { return client->Status() == '7'; })) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "status " << client->Status() << "\n" << log.Dump();
    }

    // The server's one connection (the tests make one).
    TsvBaseSocket* Connection() {
        TsvBaseSocket* c = nullptr;
        Eventually([&] { return (c = server->GetClient(0)) != nullptr; });
        return c;
    }

    bool Logged(const std::string& fragment, int times = 1) {
        return Eventually([&] { return log.Containing(fragment) >= times; });
    }

    // Declared first: they outlive the sockets whose threads write to them.
    LogLines log;
    sockpeers::Recorder serverFrames;
    testsupport::TempDir dir;
    TsvSocketPtr<TecmServerSocket> server;
    TsvSocketPtr<RecordingClient> client{new RecordingClient};

private:
    Transport transport_;
    realpeers::TinyProxy proxy_;
    std::string savedProgram_;
};

// A packet of the fields given, each a text.
inline std::string PacketImage(const std::vector<std::pair<std::string, std::string>>& fields) {
    T_TransportDataPacket packet;
    for (const auto& [name, value] : fields)
        packet.AddField(name, value.data(), static_cast<std::int32_t>(value.size()));
    std::string image;
    packet.SaveToStream(&image);
    return image;
}

inline std::string Int32(std::int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
    return s;
}

// A session message of action with the fields of a Responce and the extra ones given.
inline std::string Message(std::int32_t action, std::int32_t requid, const std::string& data,
                           const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    std::vector<std::pair<std::string, std::string>> fields = {
        {"userid", Int32(1)}, {"action", Int32(action)}, {"requid", Int32(requid)}, {"data", data}};
    fields.insert(fields.end(), extra.begin(), extra.end());
    return PacketImage(fields);
}

}  // namespace ecmpeers
