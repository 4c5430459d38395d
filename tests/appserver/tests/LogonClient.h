#pragma once
// A raw client that logs on to a server whose script has a handshake, as the terminal does: it
// offers its user and password through a client security context ("PGPSecuPkgA", the RC4
// message mode), trades tokens in "syst"/"con5" records until the server confirms ("con1"), and
// from then on sends and reads records enciphered whole under that context. The server's
// authorisation server must be its application server too. The logon reads nothing past the
// confirmation: what the server sends once the session is authorised (its service list, the
// day's records) is the first that Receive gives, even when it came in one read with "con1".

#include "crypto/BSecurePackage.h"
#include "crypto/acPGPCore.h"
#include "tests/appserver/AppPacket.h"
#include "tests/appserver/tests/RawClient.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace apptest {

class LogonClient {
public:
    // Raises std::runtime_error when the server refuses (with its text) or the logon does not
    // complete.
    LogonClient(std::uint16_t port, const std::string& user, const std::string& password)
        : raw_(port), context_(PackageContext()) {
        std::string token;
        if (context_->UsedSecureParam(user, password) != SCTX_OK ||
            context_->ClientStep("", token) != SCTX_CONTINUE_NEEDED)
            throw std::runtime_error("LogonClient: контекст не начат");
        appserver::Packet conn;
        conn.Text("user", user).Blob("password", token).Text("my_server", kClientName);
        conn.Int("cipher", kMode);
        SendPlain(Syst("conn", "?", WritePacket(conn)));
        bool done = false;  // this side's steps are over
        for (;;) {
            const std::optional<appserver::Record> answer = raw_.Next();
            if (!answer) throw std::runtime_error("LogonClient: сервер не ответил");
            if (answer->Is("syst", "con1")) return;
            appserver::Packet p;
            std::string fault;
            if (answer->Is("syst", "con2")) {
                ReadPacket(answer->data, p, fault);
                throw std::runtime_error("LogonClient: отказ: " + p.TextOf("result_text"));
            }
            if (!answer->Is("syst", "con5")) throw std::runtime_error("LogonClient: ответ " + answer->tip);
            if (!ReadPacket(answer->data, p, fault)) throw std::runtime_error("LogonClient: " + fault);
            const std::string server = p.TextOf("my_server");
            std::string next;
            if (!done) {
                const TSecCtxStatus status = context_->ClientStep(p.BlobOf("token"), next);
                if (status != SCTX_CONTINUE_NEEDED && status != SCTX_COMPLETED)
                    throw std::runtime_error("LogonClient: маркер сервера не принят");
                done = status == SCTX_COMPLETED;
            }
            appserver::Packet con5;
            con5.Bool("au", done).Text("login", user).Text("my_server", kClientName);
            con5.Blob("token", done && p.BoolOf("au") ? std::string() : next);
            SendPlain(Syst("con5", server, WritePacket(con5)));
        }
    }

    // Sends a record enciphered whole.
    void Send(const appserver::RecordSpec& record) {
        std::string bytes = appserver::EncodeRecord(record, Next(n_));
        bytes = bytes.substr(0, appserver::kHeaderLength) + Transform(true, bytes.substr(appserver::kHeaderLength));
        bytes[1] = static_cast<char>(bytes[1] | appserver::kFlagWholeEnciphered);
        SetLength(bytes);
        raw_.Write(bytes);
    }

    // The next record from the server, deciphered; nothing when the connection ended.
    std::optional<appserver::Record> Receive() {
        std::optional<appserver::Record> record = raw_.Next();
        if (!record || !(record->flags & appserver::kFlagWholeEnciphered)) return record;
        std::string bytes = record->bytes.substr(0, appserver::kHeaderLength) +
                            Transform(false, record->bytes.substr(appserver::kHeaderLength));
        bytes[1] = static_cast<char>(bytes[1] & ~appserver::kFlagWholeEnciphered);
        SetLength(bytes);
        return appserver::ReadRecord(bytes);
    }

private:
    static constexpr char kClientName[] = "LOGONCLIENT";
    // The message mode offered, in the high byte as the logon carries it.
    static constexpr std::int32_t kMode = kMessageModeRC4 << 24;

    // The package enciphers through the OpenPGP engine's binding, which a test process may not
    // have started yet.
    static std::unique_ptr<TSecurityContext> PackageContext() {
        PGPSetEngineMissing(false);
        if (!PGPLoaded()) PGPLoadAndInit();
        return SecurityContextCreate(kPGPSecuPkgA, 'C');
    }

    static std::uint16_t Next(std::uint16_t& n) { return n = appserver::NextSequenceNumber(n); }

    static appserver::RecordSpec Syst(const char* tip, const std::string& server, std::string data) {
        appserver::RecordSpec rs;
        rs.ver = 3;
        rs.clas = "syst";
        rs.tip = tip;
        rs.wservis = "?";
        rs.server = server;
        rs.sour = kClientName;
        rs.sourN = -2;
        rs.sourA = -2;
        rs.data = std::move(data);
        return rs;
    }

    void SendPlain(const appserver::RecordSpec& record) { raw_.Write(appserver::EncodeRecord(record, Next(n_))); }

    // A record of its header alone has nothing to encipher.
    std::string Transform(bool encipher, const std::string& data) {
        if (data.empty()) return data;
        const std::uint32_t lengthAndMode = static_cast<std::uint32_t>(data.size()) | static_cast<std::uint32_t>(kMode);
        std::string out;
        const TSecCtxStatus status = encipher ? context_->EncryptMessage(data, lengthAndMode, {}, out)
                                              : context_->DecryptMessage(data, lengthAndMode, {}, out);
        if (status != SCTX_OK) throw std::runtime_error("LogonClient: шифрование не выполнено");
        return out;
    }

    static void SetLength(std::string& bytes) {
        bytes[3] = static_cast<char>(bytes.size() & 0xFF);
        bytes[4] = static_cast<char>(bytes.size() >> 8);
    }

    RawClient raw_;
    std::unique_ptr<TSecurityContext> context_;
    std::uint16_t n_ = 0;
};

// A "tabl"/"get2" record of a procedure call as the terminal sends it to `server`.
inline appserver::RecordSpec ProcedureCall(const std::string& procedure, const std::string& wservis,
                                           const std::string& param, const std::string& server, std::int32_t nomer) {
    appserver::Packet packet;
    packet.Text("table", procedure).Text("wservis", wservis).Text("param", param, 4000).Int("nomer", nomer);
    appserver::RecordSpec rs;
    rs.ver = 3;
    rs.clas = "tabl";
    rs.tip = "get2";
    rs.wservis = wservis;
    rs.server = server;
    rs.sourN = -2;
    rs.sourA = -2;
    rs.data = WritePacket(packet);
    return rs;
}

}  // namespace apptest
