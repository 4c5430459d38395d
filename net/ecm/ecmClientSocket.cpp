/*
 * Carries the authorisation forward from reply to reply and moves session data once it has passed.
 * OnConnect marks a request as pending, and the socket event that finds the link usable sends it;
 * the reply brings the session key and calls forth the test, whose result lets SendData and
 * OnDataPart work. Each builder checks status_ for the step it follows and leaves its own step
 * behind, under CSP->Lock, so a frame out of turn builds nothing. Images are built into local
 * strings under that lock and sent after it. Frames sent from inside OnMessage collect in
 * deferred_ and leave in FDRead.
 */
#include "net/ecm/ecmClientSocket.h"

#include "crypto/CryptHelpers.h"
#include "crypto/CryptoConstants.h"
#include "crypto/ecm/ecmLog.h"
#include "crypto/ecm/ecmProviders.h"
#include "crypto/ecm/mxDataPacket.h"
#include "net/ecm/ecmProtocol.h"
#include "net/ecm/ecmSocketMessages.h"
#include "net/sockets/svSockTexts.h"

#include <openssl/crypto.h>

#include <cstdio>

namespace {

using SetLock = MutexLock<TAC_CriticalSection>;

// The client whose message handler the calling thread runs.
thread_local const TecmClientSocket* tHandling = nullptr;

// Marks the calling thread as running this client's handler for as long as the object lives. The
// former mark is put back rather than null, so a handler nested in another client's leaves the
// outer one still marked.
class HandlerScope {
public:
    explicit HandlerScope(const TecmClientSocket* socket) : outer_(tHandling) { tHandling = socket; }
    ~HandlerScope() { tHandling = outer_; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    const TecmClientSocket* outer_;
};

// One side's new context given its private key from its key record; false, logged, when the
// context was not made (error tells why) or the key was not taken. side names the context in
// the log ("шифрования", "ЭЦП"), label the key's failure.
template <class Context>
bool WithPrivateKey(Context* context, const std::string& error, const char* side,
                    TecmCSPTableObject TecmCSPTable::*keys, const char* label) {
    if (!context) {
        EcmLogError(std::string("Не создан криптоконтекст ") + side);
        EcmLogError(error);
        return false;
    }
    // keys picks the record's Cryp or Sign entry, which lets one template serve both sides. The
    // outcome is read from LastErrorText: empty means the key was taken.
    context->PrepareUserKey((context->Record.*keys).Pr);
    if (context->LastErrorText.empty()) return true;
    EcmLogError(label + context->LastErrorText);
    return false;
}

}  // namespace

TecmClientSocket::TecmClientSocket() : CSP(std::make_unique<TecmSocketCSP>(this)) {
    MaxFrameLength = kEcmMaxFrameLength;
    // A borrowed pointer: CSP owns the set, and the destructor clears this one before the set is
    // destroyed.
    SecureContext = CSP.get();
}

TecmClientSocket::~TecmClientSocket() {
    // The socket's threads have gone (Free): nothing reads the set any more.
    SecureContext = nullptr;
}

void TecmClientSocket::SetMessageLimit(std::int32_t bytes) { CSP->Messages->MaxTotal = bytes; }

char TecmClientSocket::Status() const {
    SetLock g(CSP->Lock);
    return status_;
}

std::int32_t TecmClientSocket::UserID() const {
    SetLock g(CSP->Lock);
    return userID_;
}

// The mismatch is logged as actual, then expected: data sent while idle gives "status: 0!=7".
bool TecmClientSocket::CheckStatusLocked(char expected) const {
    if (status_ == expected) return true;
    char text[32];
    std::snprintf(text, sizeof text, "status: %c!=%c", status_, expected);
    EcmLogText(text);
    return false;
}

bool TecmClientSocket::CheckStatus(char expected) const {
    SetLock g(CSP->Lock);
    return CheckStatusLocked(expected);
}

// Two separate conditions: the socket's Ready is about the link, the set's Ready about the
// providers that SetCrypto made.
bool TecmClientSocket::IsNotReadyLocked() const { return !Ready.load() || !CSP->Ready; }

bool TecmClientSocket::IsNotReady() const {
    SetLock g(CSP->Lock);
    return IsNotReadyLocked();
}

// ---- Configuring --------------------------------------------------------------------------

bool TecmClientSocket::SetCrypto(const TEcmClientSettings& settings, bool publicOnly, bool cryptPublicOnly,
                                 const TEcmSecureContext& signContext, const TEcmSecureContext& cryptContext) {
    // Atomic and outside the lock, because SendData reads it after it has released the lock.
    PartSize = ClampPartSize(settings.PartSize);
    {
        SetLock g(CSP->Lock);
        CSP->Clear();
        // The keys of a running session are gone with the set: the connection authorises anew.
        status_ = '0';
        CSP->User = signContext.User;
        CSP->Svc = signContext.Svc;
        CSP->SCsp = signContext.Csp;
        CSP->CCsp = cryptContext.Csp;
        std::string error;
        if (CSP->CCsp != 0) {
            CSP->CrypCSP = CreateCrypCSP(cryptPublicOnly, cryptContext, error);
            if (!WithPrivateKey(CSP->CrypCSP.get(), error, "шифрования", &TecmCSPTable::Cryp, "CSP.Gryp: "))
                return false;
        }
        const bool crypUsable = TecmSocketCSP::Usable(CSP->CrypCSP.get());
        if (CSP->SCsp != 0) {
            // When encryption is wanted but its context is unusable, the signing context will
            // stand in for it below and needs its private key, so publicOnly is then overruled.
            // With publicOnly true, an unusable encryption side gives false here; with CCsp 0 it
            // stays true.
            const bool signPublicOnly = publicOnly && !(CSP->CCsp != 0 && !crypUsable);
            CSP->SignCSP = CreateSignCSP(signPublicOnly, signContext, error);
            if (!WithPrivateKey(CSP->SignCSP.get(), error, "ЭЦП", &TecmCSPTable::Sign, "CSP.Sign: ")) return false;
        }
        if (CSP->CCsp != 0) {
            if (CSP->SCsp != 0 && !crypUsable) {
                CSP->Context = CSP->SignCSP.get();
                EcmLogDebug("Используем контекст ЭЦП в качестве контекста шифрования u:" + CSP->SignCSP->UserName);
            } else {
                CSP->Context = CSP->CrypCSP.get();
            }
        }
        // A side whose provider is 0 cannot hold the set back. With both at 0 the set is ready,
        // and the session runs without signature or encryption.
        CSP->Ready = !((CSP->SCsp != 0 && !TecmSocketCSP::Usable(CSP->SignCSP.get())) ||
                       (CSP->CCsp != 0 && !TecmSocketCSP::Usable(CSP->Context)));
    }
    // After the block, since it takes the same lock. On a socket that is not connected yet it
    // sends nothing, and the request waits for OnConnect; the result is true all the same.
    SendAuthRequest();
    return true;
}

// ---- Authorisation ------------------------------------------------------------------------

bool TecmClientSocket::BuildAuthRequest(std::string& stream, std::int32_t& bits) {
    // SetCrypto and several socket events can all arrive here. The first to pass leaves '2'
    // behind, so the others stop until something puts '0' back.
    if (!CheckStatusLocked('0') || IsNotReadyLocked()) return false;
    std::string p, g, x;
    if (TCSPCrypContext* c = CSP->Context) {
        bool ok = false;
        // Family 2, which later makes its key with GenDHSessionKey, sends p and g too, and must
        // have its X value assigned before the public key is read. The other families send the
        // public key alone and leave p and g empty.
        switch (CryptProvTypeFamily(c->ProviderId)) {
            case 1:
            case 10:
            case 20:
            case 30: ok = c->GetKeyPublicKey(&x); break;
            case 2:
                ok = c->GetKeyPValue(&p) && c->GetKeyGValue(&g) && c->AssignKeyXValue() && c->GetKeyPublicKey(&x);
                break;
            default: EcmLogError(EcmUnsupportedProviderText(c->ProviderId)); return false;
        }
        if (!ok) return EcmFailed(*c);
    }
    T_TransportDataPacket packet;
    if (!MakeEcmPacket(TEcmPacketTemplate::AuthRequest, packet)) {
        EcmLogError("Ошибка формирования запроса AuthRequest");
        return false;
    }
    // Moved only after the key and template steps that can fail, so that a failure above leaves
    // '0' and a later call can try again.
    status_ = '1';
    const std::string s = CSP->SignCSP ? CSP->SignCSP->PublicKeyBlob : std::string();
    packet.SetFieldString("user", CSP->User);
    packet.SetInteger("svc", CSP->Svc);
    packet.SetInteger("s_csp", CSP->SCsp);
    packet.SetInteger("c_csp", CSP->CCsp);
    packet.SetFieldString("p", p);
    packet.SetFieldString("g", g);
    packet.SetFieldString("x", x);
    packet.SetFieldString("s", s);
    EcmLog(Name + ": запрос на авторизацию " + ProviderLabel(CSP->User, CSP->SCsp, CSP->CCsp) +
           EcmLengthsText(p, g, x) + " S:" + std::to_string(s.size()));
    packet.SaveToStream(&stream);
    // Travels as the frame's second parameter; 0 when there is no encryption context.
    bits = CSP->Context ? static_cast<std::int32_t>(CSP->Context->GetKeySize()) : 0;
    // Before the frame leaves: its reply may come before this thread runs again.
    status_ = '2';
    return true;
}

void TecmClientSocket::SendAuthRequest() {
    std::string stream;
    std::int32_t bits = 0;
    {
        SetLock g(CSP->Lock);
        if (!BuildAuthRequest(stream, bits)) return;
    }
    SendStream(kEcmControlCode, kEcmAuthRequest, &stream, bits);
}

void TecmClientSocket::SendPendingAuthRequest() {
    // Ready is tested first, so an unusable link does not use up the flag. The exchange then lets
    // just one caller take it.
    if (Ready.load() && authPending_.exchange(false)) SendAuthRequest();
}

// Makes the session key from the server's fields in the way the provider family needs: family 1
// deciphers a password from p, family 2 takes p as the peer's half of the agreement, and the GOST
// families use p and x together. CSP->Context must not be null; OnAuthRequestReply tests it, and
// ReadEcmKeyExchange refuses a null one.
bool TecmClientSocket::EstablishSessionKey(const std::string& p, const std::string& x) {
    TCSPCrypContext& c = *CSP->Context;
    bool ok = false;
    switch (CryptProvTypeFamily(c.ProviderId)) {
        case 1: {
            std::string password;
            ok = c.DecryptData(p, password);
            // A key from the suffix alone would be known to anyone.
            if (ok && password.empty()) {
                EcmLogError("Пустой пароль сессионного ключа");
                return false;
            }
            if (ok) {
                password += kEcmSessionKeySuffix;
                ok = c.GenSessionKey(password);
            }
            // Also reached when the decryption failed. A plain memset could be dropped by the
            // compiler, as the string is about to be destroyed.
            OPENSSL_cleanse(password.data(), password.size());
            break;
        }
        case 2: ok = c.GenDHSessionKey(&p); break;
        case 10:
        case 20:
        case 30: {
            std::string peer = p;
            ok = c.GenGOSTSessionKey(&peer, &x);
            break;
        }
        default: EcmLogError(EcmUnsupportedProviderText(c.ProviderId)); return false;
    }
    return ok || EcmFailed(c);
}

// The test text is the signer's name plus a suffix, signed and then enciphered with the session
// key, so one packet exercises both. Without a signer the text is the suffix alone, with a fixed
// mark for the signature; without a context the text goes in the clear. With a context the data is
// enciphered twice, first by itself and then within the whole packet.
bool TecmClientSocket::BuildConnectionTest(std::string& stream) {
    if (!CheckStatusLocked('2') || IsNotReadyLocked()) return false;
    std::string text, sign, data;
    if (CSP->SignCSP) {
        text = CSP->SignCSP->UserName + kEcmTestSuffix;
        if (!CSP->SignCSP->SignData(text, sign)) return EcmFailed(*CSP->SignCSP);
    } else {
        text = kEcmTestSuffix;
        sign = kEcmNoSignature;
    }
    if (CSP->Context) {
        if (!CSP->Context->EncryptSessionData(text, data)) return EcmFailed(*CSP->Context);
    } else {
        data = text;
    }
    T_TransportDataPacket packet;
    if (!MakeEcmPacket(TEcmPacketTemplate::ConnectionTest, packet)) {
        EcmLogError("Ошибка формирования запроса ConnectionTest");
        return false;
    }
    status_ = '3';
    packet.SetInteger("userid", userID_);
    packet.SetFieldString("data", data);
    packet.SetFieldString("sign", sign);
    if (CSP->Context) {
        if (!EncryptDataPacket(packet, &stream, *CSP->Context)) {
            EcmLogError("Ошибка обработки данных: EncryptDataPacket");
            return false;
        }
    } else {
        packet.SaveToStream(&stream);
    }
    // Set under the lock before the frame is handed over, so that OnTestResult finds '4' however
    // soon the answer comes.
    status_ = '4';
    return true;
}

void TecmClientSocket::SendConnectionTest() {
    std::string stream;
    {
        SetLock g(CSP->Lock);
        if (!BuildConnectionTest(stream)) return;
    }
    SendStream(kEcmControlCode, kEcmConnectionTest, &stream, 0);
}

// Param2 is the verdict: 0 accepts, anything else refuses. A refusal leaves status_ as it was, so
// a new request needs SetCrypto or a new connection to put '0' back first.
bool TecmClientSocket::ReplyAccepted(const TsvMsgHeader& header, const std::string& request, const std::string& p,
                                     const std::string& g, const std::string& x) {
    const std::string text = "UserID:" + std::to_string(userID_) + EcmLengthsText(p, g, x);
    if (header.Param2 != 0) {
        EcmLogText(Name + ": запрос на " + request + " не принят " + text);
        return false;
    }
    EcmLog(Name + ": подтверждение запроса на " + request + " " + text);
    return true;
}

void TecmClientSocket::OnAuthRequestReply(const TsvMsgHeader& header, std::int32_t length, const char* payload) {
    std::string test;
    {
        // Held from the parsing to the finished test: SetCrypto on another thread must not replace
        // the context between making the session key and enciphering with it.
        SetLock g(CSP->Lock);
        T_TransportDataPacket packet;
        if (!LoadEcmPacket(packet, length, payload)) return;
        // Stored before the verdict is read, because ReplyAccepted logs it. The test packet, the
        // responses and the check of a key exchange use it afterwards.
        userID_ = packet.GetInteger("userid", 0);
        std::string p, gv, x;
        ReadEcmKeyFields(packet, p, gv, x);
        if (!ReplyAccepted(header, "авторизацию", p, gv, x)) return;
        // Without a context there is no key to agree, and the exchange goes straight on to the
        // test.
        if (CSP->Context && !EstablishSessionKey(p, x)) return;
        if (!BuildConnectionTest(test)) return;
    }
    SendStream(kEcmControlCode, kEcmConnectionTest, &test, 0);
}

void TecmClientSocket::OnKeyExchangeReply(const TsvMsgHeader& header, std::int32_t length, const char* payload) {
    std::string test;
    {
        SetLock g(CSP->Lock);
        std::string p, gv, x;
        // The authorisation reply brings the user id, whereas this one must repeat the id already
        // held. A true result also means that the context exists, which EstablishSessionKey relies
        // on.
        if (!ReadEcmKeyExchange(CSP->Context, userID_, length, payload, p, gv, x)) return;
        if (!ReplyAccepted(header, "изменение сессионного ключа", p, gv, x)) return;
        if (!EstablishSessionKey(p, x) || !BuildConnectionTest(test)) return;
    }
    SendStream(kEcmControlCode, kEcmConnectionTest, &test, 0);
}

void TecmClientSocket::OnTestResult(const TsvMsgHeader& header) {
    {
        SetLock g(CSP->Lock);
        if (header.Param2 == 0) {
            // Only the test this client sent can pass: a result out of turn makes no session.
            if (!CheckStatusLocked('4')) return;
            EcmLog(Name + ": тест соединения прошел удачно ");
            status_ = '7';
            return;
        }
        EcmLogError(Name + ": тест соединения провалился ");
        status_ = '0';
    }
    // A flag instead of Close, since this runs inside the library's read; SendDeferred closes once
    // that is over. Only the event thread touches it, so it needs no lock.
    closeAfterRead_ = true;
}

// ---- Session data -------------------------------------------------------------------------

bool TecmClientSocket::SendData(const void* bytes, std::int32_t count, std::int32_t& messageId) {
    // Stays -1 for each refusal before the id is drawn. After that, a false result still leaves
    // the id set, as some parts may already have gone.
    messageId = -1;
    std::string message;
    {
        SetLock g(CSP->Lock);
        if (!CheckStatusLocked('7')) return false;
        // An empty message may come with a null pointer; a negative count must stop here, before
        // it is converted to an unsigned size.
        if (count < 0 || (count > 0 && !bytes)) return false;
        if (!MakeEcmSessionMessage(CSP->Context, bytes, count, message)) return false;
    }
    // Drawn after the enciphering, so a message that could not be made uses up no number.
    messageId = EcmMessageIds().Increment();
    return SendEcmParts(this, messageId, message, PartSize.load(), true);
}

// The response packet is itself the content of a session message, so SendData enciphers and cuts
// it. SendData checks '7' again, because the lock is free between the two steps and the session
// may have ended.
bool TecmClientSocket::SendResponce(std::int32_t action, std::int32_t requid, const std::string& data) {
    std::string stream;
    {
        SetLock g(CSP->Lock);
        if (!CheckStatusLocked('7') || !MakeEcmResponce(userID_, action, requid, data, stream)) return false;
    }
    std::int32_t messageId = -1;
    return SendData(stream.data(), static_cast<std::int32_t>(stream.size()), messageId);
}

void TecmClientSocket::OnDataPart(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t length,
                                  const char* payload) {
    if (header.Param2 < 0) {
        EcmLogError("Некорректные данные: paramB=" + std::to_string(header.Param2));
        return;
    }
    {
        SetLock g(CSP->Lock);
        if (status_ != '7') {
            EcmLogError("Данные сессии до авторизации отброшены: rID:" + std::to_string(header.Param1));
            return;
        }
    }
    // The first part carries both the announced total and the first bytes, so the collection is
    // opened before the data is added. Later parts carry 0 and only add to it.
    if (header.Param2 > 0) CSP->Messages->ADDItem(socket, header.Param1, header.Param2);
    CSP->Messages->ADDData(socket, header.Param1, length, payload);
}

// ---- Slots --------------------------------------------------------------------------------

void TecmClientSocket::OnConnect(TsvBaseSocket* socket) {
    TsvClientSocket::OnConnect(socket);
    EcmLog(LogPrefix + "установлено соединение");
    // Set before the attempt: if the tunnel or the TLS handshake is still under way, nothing is
    // sent now and the flag waits for a later connect, read or write event.
    authPending_ = true;
    SendPendingAuthRequest();
}

void TecmClientSocket::OnDisconnect(TsvBaseSocket* socket) {
    TsvClientSocket::OnDisconnect(socket);
    EcmLog(LogPrefix + "соединение разорвано");
    // A request that never found a usable link must not leave on the next connection before that
    // one's own OnConnect.
    authPending_ = false;
    {
        SetLock g(CSP->Lock);
        CSP->Clear();
        userID_ = -1;
        status_ = '0';
    }
    // The parts of the connection that went will never be completed.
    CSP->Messages->Clear();
}

void TecmClientSocket::FDConnect(TSocket handle, int errorCode) {
    TsvClientSocket::FDConnect(handle, errorCode);
    SendPendingAuthRequest();
}

void TecmClientSocket::FDRead(TSocket handle, int errorCode) {
    TsvClientSocket::FDRead(handle, errorCode);
    SendDeferred();
    SendPendingAuthRequest();
}

// True per thread and per client: another thread sending at the same moment gets false and writes
// directly.
bool TecmClientSocket::InHandler() const { return tHandling == this; }

// From a handler, 0 means that nothing has been written yet, not that the frame was lost. The
// bytes are copied, as the handler's buffer may be gone by the time FDRead sends them.
std::int32_t TecmClientSocket::SendBinMsg(std::int32_t code, std::int32_t param1, std::int32_t length,
                                          const void* bytes, std::int32_t param2) {
    if (!InHandler()) return TsvClientSocket::SendBinMsg(code, param1, length, bytes, param2);
    if (length < 0) return 0;
    deferred_.push_back(
        {code, param1, param2,
         bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(length)) : std::string()});
    return 0;
}

std::int32_t TecmClientSocket::SendStream(std::int32_t code, std::int32_t param1, const std::string* stream,
                                          std::int32_t param2) {
    if (!InHandler()) return TsvClientSocket::SendStream(code, param1, stream, param2);
    deferred_.push_back({code, param1, param2, stream ? *stream : std::string()});
    return 0;
}

void TecmClientSocket::SendDeferred() {
    std::vector<DeferredFrame> frames;
    // Swapped out first, so the loop walks a list that nothing else can extend. The base's
    // SendBinMsg is named outright to write at once instead of queuing again.
    frames.swap(deferred_);
    for (const DeferredFrame& f : frames)
        TsvClientSocket::SendBinMsg(f.code, f.param1, static_cast<std::int32_t>(f.payload.size()), f.payload.data(),
                                    f.param2);
    if (closeAfterRead_) {
        // Cleared before the call, so that a Close leading back here would not close a second
        // time. The queued frames have been handed over by now.
        closeAfterRead_ = false;
        Close();
    }
}

void TecmClientSocket::FDWrite(TSocket handle, int errorCode) {
    TsvClientSocket::FDWrite(handle, errorCode);
    SendPendingAuthRequest();
}

void TecmClientSocket::OnEventLog(TsvBaseSocket* socket, int kind, const std::string& text, int code) {
    // Returns ahead of the base call, so these two codes do not reach the base's handler either.
    if (kind == SVK_EVENT && (code == SVE_READ || code == SVE_WRITE)) return;
    TsvClientSocket::OnEventLog(socket, kind, text, code);
    EcmLog(LogPrefix + text);
}

void TecmClientSocket::OnErrorLog(TsvBaseSocket* socket, int kind, const std::string& text, int code) {
    TsvClientSocket::OnErrorLog(socket, kind, text, code);
    EcmLogError(LogPrefix + text);
}

void TecmClientSocket::OnMessage(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t payloadLength,
                                 const char* payload) {
    socket->SecureContext = CSP.get();
    // Lasts to the end of the function, so whatever the base's OnMessage sends through this client
    // is deferred too.
    HandlerScope handling(this);
    if (header.Code == kEcmControlCode) {
        switch (header.Param1) {
            case kEcmAuthRequestReply: OnAuthRequestReply(header, payloadLength, payload); break;
            case kEcmTestResult: OnTestResult(header); break;
            case kEcmKeyExchangeReply: OnKeyExchangeReply(header, payloadLength, payload); break;
            default: break;
        }
    } else if (header.Code == kEcmDataCode) {
        OnDataPart(socket, header, payloadLength, payload);
    }
    // Reached for every message, including unknown codes and those whose handler gave up early.
    TsvClientSocket::OnMessage(socket, header, payloadLength, payload);
}
