#pragma once
// A raw client that logs on through the server's handshake (AppHandshake.h) as the terminal
// does, with the terminal's security package on the client side, and then reads the server's
// records deciphered. For the tests of what the server sends only to logged-on sessions.

#include "crypto/BSecurePackage.h"
#include "crypto/acPGPCore.h"
#include "tests/appserver/AppPacket.h"
#include "tests/appserver/tests/RawClient.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace apptest {

class LoggedOnClient {
public:
    // Logs on as the user; raises when the server refuses or the handshake does not complete.
    LoggedOnClient(std::uint16_t port, const std::string& user, const std::string& password) : raw_(port) {
        // The package enciphers through the OpenPGP engine's binding.
        PGPSetEngineMissing(false);
        if (!PGPLoaded()) PGPLoadAndInit();
        context_ = SecurityContextCreate(kPGPSecuPkgA, 'C');
        context_->UsedSecureParam(kName, password);
        std::string token;
        if (context_->ClientStep("", token) != SCTX_CONTINUE_NEEDED)
            throw std::runtime_error("LoggedOnClient: первый шаг не сделан");
        appserver::Packet conn;
        conn.Text("user", user).Blob("password", token).Text("my_server", kName).Int("cipher", 0);
        // The first logon goes to "?", the authorisation server, which names itself in its answers.
        Send("conn", "?", appserver::WritePacket(conn));
        for (;;) {
            const std::optional<appserver::Record> r = raw_.Next();
            if (!r) throw std::runtime_error("LoggedOnClient: сервер не ответил на вход");
            appserver::Packet p;
            std::string fault;
            if (r->Is("syst", "con2")) {
                appserver::ReadPacket(r->data, p, fault);
                throw std::runtime_error("LoggedOnClient: отказ: " + p.TextOf("result_text"));
            }
            if (r->Is("syst", "con1")) break;
            if (!r->Is("syst", "con5")) continue;
            if (!appserver::ReadPacket(r->data, p, fault)) throw std::runtime_error("LoggedOnClient: " + fault);
            std::string answer;
            const TSecCtxStatus status = context_->ClientStep(p.BlobOf("token"), answer);
            if (status != SCTX_CONTINUE_NEEDED && status != SCTX_COMPLETED)
                throw std::runtime_error("LoggedOnClient: маркер сервера не принят");
            appserver::Packet con5;
            con5.Bool("au", status == SCTX_COMPLETED)
                .Text("login", user)
                .Text("my_server", kName)
                .Blob("token", answer);
            Send("con5", p.TextOf("my_server"), appserver::WritePacket(con5));
        }
    }

    // The next record, deciphered when it came enciphered whole; nothing when the connection
    // ended or the time is up. Raises for a record that does not decipher.
    std::optional<appserver::Record> Next() {
        std::optional<appserver::Record> r = raw_.Next();
        if (!r || !(r->flags & appserver::kFlagWholeEnciphered)) return r;
        std::string bytes = r->bytes;
        const std::string sealed = bytes.substr(appserver::kHeaderLength);
        std::string plain;
        if (!sealed.empty() &&
            context_->DecryptMessage(sealed, static_cast<std::uint32_t>(sealed.size()), {}, plain) != SCTX_OK)
            throw std::runtime_error("LoggedOnClient: запись не расшифрована");
        bytes.resize(appserver::kHeaderLength);
        bytes += plain;
        bytes[1] = static_cast<char>(bytes[1] & ~appserver::kFlagWholeEnciphered);
        bytes[3] = static_cast<char>(bytes.size() & 0xFF);
        bytes[4] = static_cast<char>(bytes.size() >> 8);
        return appserver::ReadRecord(bytes);
    }

private:
    static constexpr char kName[] = "RAWCLIENT";

    void Send(const char* tip, const std::string& server, std::string data) {
        appserver::RecordSpec rs;
        rs.ver = 3;
        rs.clas = "syst";
        rs.tip = tip;
        rs.wservis = "?";
        rs.server = server;
        rs.sour = kName;
        rs.data = std::move(data);
        raw_.Write(appserver::EncodeRecord(rs, ++n_));
    }

    RawClient raw_;
    std::unique_ptr<TSecurityContext> context_;
    std::uint16_t n_ = 0;
};

}  // namespace apptest
