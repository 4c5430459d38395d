/*
 * Answers the frames of each connection and keeps one provider set per connection in its
 * SecureContext. CheckHeader lets through only the protocol's request and data frames, and
 * OnMessage hands each to its handler. An authorisation request builds a new set and agrees a
 * session key, a connection test then marks the set Tested, and from there OnDataPart passes
 * session data to the set's message list. Replies and outgoing data are prepared under the set's
 * Lock and sent after it is released, with the server's Lock taken before the set's.
 */
#include "net/ecm/ecmServerSocket.h"

#include "crypto/CryptHelpers.h"
#include "crypto/CryptoConstants.h"
#include "crypto/ecm/ecmLog.h"
#include "crypto/ecm/ecmProviders.h"
#include "crypto/ecm/mxDataPacket.h"
#include "foundation/SystemInfo.h"
#include "net/ecm/ecmProtocol.h"
#include "net/ecm/ecmSocketMessages.h"
#include "net/sockets/svSockTexts.h"

#include <openssl/crypto.h>

namespace {

using SetLock = MutexLock<TAC_CriticalSection>;

void WriteKeyFields(T_TransportDataPacket& packet, const std::string& p, const std::string& g, const std::string& x) {
    packet.SetFieldString("p", p);
    packet.SetFieldString("g", g);
    packet.SetFieldString("x", x);
}

// The connection's set; none, logged, before the connection's authorisation request.
TecmSocketCSP* KnownSet(const TsvBaseSocket* connection) {
    TecmSocketCSP* set = SocketCSP(connection);
    if (!set) EcmLogError("Не определен криптоконтекст клиента");
    return set;
}

}  // namespace

TecmServerSocket::TecmServerSocket(TEcmServerSettings settings)
    : MessageLimit(kEcmMaxMessageTotal), Settings(std::move(settings)) {
    MaxFrameLength = kEcmMaxFrameLength;
}

TecmServerSocket::~TecmServerSocket() {
    // This class's DoneClient frees the connections' sets: the base's close would not reach it.
    Destroying.store(true);
    Close();
}

// ---- Connections --------------------------------------------------------------------------

void TecmServerSocket::InitClient(TsvBaseSocket* connection) {
    TsvServerSocket::InitClient(connection);
    // Null is what KnownSet reads as "not authorised yet", so test, key-change and data frames are
    // dropped until OnAuthRequest hangs a set here.
    connection->SecureContext = nullptr;
}

void TecmServerSocket::DoneClient(TsvBaseSocket* connection) {
    FreeSet(connection);
    TsvServerSocket::DoneClient(connection);
}

// The pointer is taken off the connection before the set is deleted, so SocketCSP never returns a
// set that is being destroyed. Without a set this does nothing, so a refused request followed by
// DoneClient frees once. The set's own Lock must not be held by the caller, since it is destroyed
// with the set.
void TecmServerSocket::FreeSet(TsvBaseSocket* connection) {
    TecmSocketCSP* set = SocketCSP(connection);
    connection->SecureContext = nullptr;
    delete set;
}

// Callers leave the scope of the set's Lock before coming here, because nothing is sent under it.
void TecmServerSocket::SendReply(TsvBaseSocket* connection, std::int32_t param1, const std::string& stream,
                                 bool accepted, const std::string& request) {
    if (accepted) {
        if (Connected.load()) connection->SendStream(kEcmControlCode, param1, &stream, 0);
        return;
    }
    EcmLogText(Name + ": запрос на " + request + " не принят");
    if (Connected.load()) {
        // The 1 stands against the 0 that an accepted reply passes to SendStream, the same
        // convention as the connection test's result: 0 for success, 1 for failure.
        const std::string frame =
            BuildFrame(kEcmControlCode, param1, 1, stream.data(), static_cast<std::int32_t>(stream.size()));
        connection->SendBuffer(frame.data(), static_cast<std::int32_t>(frame.size()));
    }
    connection->DestroySocket();
    UpdateClients();
}

// ---- Authorisation ------------------------------------------------------------------------

bool TecmServerSocket::MakeContexts(TecmSocketCSP& set, const std::string& signBlob) {
    // Builds up to two contexts, a provider id of 0 meaning that the side was not asked for. The
    // encryption context is opened for the server's own user from Settings, the signing context
    // for the client's user named in the request. On false the set may be half built;
    // OnAuthRequest then frees it whole.
    TEcmSecureContext context;
    context.StoreKind = Settings.StoreKind;
    context.StoreFile = Settings.StoreFile;
    std::string error;
    if (set.CCsp != 0) {
        context.User = Settings.User;
        context.Svc = set.Svc;
        context.Csp = set.CCsp;
        set.CrypCSP = CreateCrypCSP(false, context, error);
        if (!set.CrypCSP) {
            EcmLogError(Name + ": не создан криптоконтекст шифрования");
            EcmLogError(error);
            return false;
        }
        set.CrypCSP->PrepareUserKey(set.CrypCSP->Record.Cryp.Pr);
        // Failure of PrepareUserKey is read from LastErrorText. A context that ends without a
        // usable key but leaves no error text passes here, and crypUsable decides what happens to
        // it.
        if (!set.CrypCSP->LastErrorText.empty()) return EcmFailed(*set.CrypCSP);
    }
    // Also false when CCsp is 0, as CrypCSP is then null; the conditions below therefore test CCsp
    // as well.
    const bool crypUsable = TecmSocketCSP::Usable(set.CrypCSP.get());
    if (set.SCsp != 0) {
        context.User = set.User;
        context.Svc = set.Svc;
        context.Csp = set.SCsp;
        // The flag is false only when encryption was asked for and its context has no usable key,
        // which is the case where the signing context has to serve as Context below. With CCsp 0,
        // or with a usable encryption context, it is true.
        set.SignCSP = CreateSignCSP(!(set.CCsp != 0 && !crypUsable), context, error);
        if (!set.SignCSP) {
            EcmLogError(Name + ": не создан криптоконтекст ЭЦП");
            EcmLogError(error);
            return false;
        }
        // The client's public key: the key table's, or for a provider without stored keys the
        // one the request carries.
        set.SignCSP->PrepareUserKey(set.SignCSP->Record.Sign.Pu, signBlob);
        if (!set.SignCSP->LastErrorText.empty()) return EcmFailed(*set.SignCSP);
    }
    // Context only borrows one of the two contexts; SignCSP and CrypCSP stay the owners. With CCsp
    // 0 it remains null and session data travels as it is. With CCsp set and SCsp 0 it is CrypCSP
    // even without a usable key, as there is nothing to fall back on.
    if (set.CCsp != 0) {
        if (set.SCsp != 0 && !crypUsable) {
            EcmLogDebug(Name + ": используем контекст ЭЦП в качестве контекста шифрования u:" + set.User);
            set.Context = set.SignCSP.get();
        } else {
            set.Context = set.CrypCSP.get();
        }
    }
    return true;
}

// p, g and x carry the client's fields in and the reply's fields out. On success p holds what the
// server answers with: the enciphered password for family 1, the server's public key for the
// others. g always goes back empty, and x is filled only for families 10, 20 and 30. The session
// key itself stays in the context. The caller holds the set's Lock, so no sender enciphers while
// the key is being replaced.
bool TecmServerSocket::ServerEstablishKey(TCSPCrypContext& context, std::int32_t bits, std::string& p, std::string& g,
                                          std::string& x) {
    bool ok = false;
    std::string reply;
    switch (CryptProvTypeFamily(context.ProviderId)) {
        case 1: {
            // The client's exchange key becomes the context's: the password goes out under it.
            std::string password;
            ok = context.ImportKeyFromData(x) && context.GenRandom(64, password);
            if (ok) {
                password += NewGUIDText();
                // The session key is made from the password with the suffix appended, but only the
                // password is sent. The client has to append the same suffix to arrive at the same
                // key.
                std::string keyText = password + kEcmSessionKeySuffix;
                ok = context.GenSessionKey(keyText) && context.EncryptData(password, reply);
                // OPENSSL_cleanse is used because the compiler may drop an ordinary memset on a
                // string about to be destroyed. The password below is wiped on the failure path
                // too.
                OPENSSL_cleanse(keyText.data(), keyText.size());
            }
            OPENSSL_cleanse(password.data(), password.size());
            x.clear();
            break;
        }
        case 2:
            // The order is that of a Diffie-Hellman exchange: the client's p and g must be in the
            // key before the server's private value is made, and that value must exist before the
            // public key can be read into reply. Only then is x, still the client's public value,
            // combined into the session key. The first failing step stops the chain.
            ok = context.GenEmptyKey(static_cast<std::uint32_t>(bits)) && context.SetKeyPValue(p) &&
                 context.SetKeyGValue(g) && context.AssignKeyXValue() && context.GetKeyPublicKey(&reply) &&
                 context.GenDHSessionKey(&x);
            x.clear();
            break;
        case 10:
        case 20:
        case 30:
            // x: the client's public key in, the session key wrapped for the client out.
            ok = context.GetUserKey() && context.GetKeyPublicKey(&reply) && context.GenGOSTSessionKey(&x, nullptr);
            // After a failure x may still hold the client's key, which must not pass for a wrapped
            // session key.
            if (!ok) x.clear();
            break;
        default:
            p.clear();
            g.clear();
            x.clear();
            EcmLogError(EcmUnsupportedProviderText(context.ProviderId));
            return false;
    }
    p = std::move(reply);
    g.clear();
    return ok || EcmFailed(context);
}

// A request that cannot be read, or a reply packet that cannot be made, ends the handler before
// FreeSet: the connection keeps the set it had and gets no answer. Past that point the old set is
// gone, and the request ends in either an accepted reply or a refusal that closes the connection.
void TecmServerSocket::OnAuthRequest(TsvBaseSocket* connection, const TsvMsgHeader& header, std::int32_t length,
                                     const char* payload) {
    T_TransportDataPacket request;
    // The authorisation request's fields are read with a lead of 8, while the connection test's
    // packet is read with a lead of 4.
    if (!request.Load(payload, static_cast<std::uint32_t>(length), 8)) {
        EcmLogError(Name + ": ошибка обработки данных: T_TransportDataPacket.Load");
        return;
    }
    const std::string user = request.GetString("user", "");
    const std::int32_t svc = request.GetInteger("svc", 0);
    const std::int32_t sCsp = request.GetInteger("s_csp", 0);
    const std::int32_t cCsp = request.GetInteger("c_csp", 0);
    std::string p, g, x;
    ReadEcmKeyFields(request, p, g, x);
    const std::string s = request.GetString("s", "");
    EcmLog(Name + ": запрос на авторизацию " + ProviderLabel(user, sCsp, cCsp) + EcmLengthsText(p, g, x) +
           " S:" + std::to_string(s.size()));
    T_TransportDataPacket reply;
    if (!MakeEcmPacket(TEcmPacketTemplate::AuthRequestReply, reply)) {
        EcmLogError(Name + ": ошибка формирования запроса AuthRequest_Reply");
        return;
    }
    bool accepted = false;
    // The old set takes its contexts, its session key and its half-collected messages with it. The
    // new one starts with Tested false, so a connection that authorises again must pass the test
    // again before its data is taken.
    FreeSet(connection);
    auto* set = new TecmSocketCSP(this);
    set->Messages->MaxTotal = MessageLimit.load();
    // The connection owns the set from here on, before the contexts are made, so that FreeSet
    // finds it if the request is refused.
    connection->SecureContext = set;
    {
        SetLock lock(set->Lock);
        set->User = user;
        set->Svc = svc;
        set->SCsp = sCsp;
        set->CCsp = cCsp;
        // The client has to quote this number in its connection test and key-change requests;
        // PassesTest and ReadEcmKeyExchange turn down any other.
        reply.SetInteger("userid", set->Id);
        if (MakeContexts(*set, s)) {
            // Without a Context there is no key to agree: the reply is accepted with its p, g and
            // x left empty.
            if (!set->Context) {
                accepted = true;
            } else if (ServerEstablishKey(*set->Context, header.Param2, p, g, x)) {
                WriteKeyFields(reply, p, g, x);
                accepted = true;
            }
        }
    }
    // A refused connection keeps nothing of its request.
    if (!accepted) FreeSet(connection);
    std::string stream;
    reply.SaveToStream(&stream);
    SendReply(connection, kEcmAuthRequestReply, stream, accepted, "авторизацию");
}

// Replaces the session key inside the set's present Context; the contexts, the Tested mark and the
// messages in collection stay as they are. A request that cannot be read or names another user is
// dropped without an answer, whereas a failed key agreement is a refusal and closes the
// connection.
void TecmServerSocket::OnKeyChangeRequest(TsvBaseSocket* connection, const TsvMsgHeader& header, std::int32_t length,
                                          const char* payload) {
    TecmSocketCSP* set = KnownSet(connection);
    if (!set) return;
    bool accepted = false;
    std::string stream;
    {
        SetLock lock(set->Lock);
        std::string p, g, x;
        // This also returns false when Context is null, which is why Context can be dereferenced
        // below.
        if (!ReadEcmKeyExchange(set->Context, set->Id, length, payload, p, g, x)) return;
        EcmLog(Name + ": запрос на изменение сессионного ключа " +
               ProviderLabel(set->Context->UserName, set->Context->ProviderId) + EcmLengthsText(p, g, x));
        T_TransportDataPacket reply;
        if (!MakeEcmPacket(TEcmPacketTemplate::KeyExchange, reply)) {
            EcmLogError("Ошибка формирования запроса KeyExchange_Reply");
            return;
        }
        if (ServerEstablishKey(*set->Context, header.Param2, p, g, x)) {
            reply.SetInteger("userid", set->Id);
            WriteKeyFields(reply, p, g, x);
            accepted = true;
        }
        reply.SaveToStream(&stream);
    }
    SendReply(connection, kEcmKeyExchangeReply, stream, accepted, "изменение сессионного ключа");
}

// Compares the number, then the text, then the signature, stopping at the first mismatch. With a
// signing context for user "u1" the text must be "u1" followed by kEcmTestSuffix; without one it
// is the suffix alone.
bool TecmServerSocket::PassesTest(TecmSocketCSP& set, const T_TransportDataPacket& packet, std::string& failure) {
    const std::int32_t userId = packet.GetInteger("userid", 0);
    // Filled before the first check, so the log line has the number whatever the verdict. It stays
    // empty only when the packet did not load and this method was not called.
    failure = "UserID:" + std::to_string(userId);
    if (userId != set.Id) {
        EcmLogError(EcmBadUserIdText(set.Id, userId));
        return false;
    }
    const std::string expected = set.SignCSP ? set.SignCSP->UserName + kEcmTestSuffix : std::string(kEcmTestSuffix);
    std::string data = packet.GetString("data", "");
    if (set.Context) {
        std::string plain;
        // The data field is enciphered on its own, inside a packet that OnConnectionTest has
        // already deciphered as a whole.
        if (!set.Context->DecryptSessionData(data, plain)) return EcmFailed(*set.Context);
        data.swap(plain);
    }
    if (data != expected) return false;
    const std::string sign = packet.GetString("sign", "");
    // A client without a signing provider must still send the agreed placeholder; an empty or
    // missing field does not match unless the constant is empty.
    if (!set.SignCSP) return sign == kEcmNoSignature;
    return set.SignCSP->VerifyData(expected, sign) || EcmFailed(*set.SignCSP);
}

void TecmServerSocket::OnConnectionTest(TsvBaseSocket* connection, std::int32_t length, const char* payload) {
    TecmSocketCSP* set = KnownSet(connection);
    if (!set) return;
    bool passed = false;
    {
        SetLock lock(set->Lock);
        T_TransportDataPacket packet;
        bool loaded = false;
        if (set->Context) {
            loaded = DecryptDataPacket(packet, payload, length, 4, *set->Context);
            if (!loaded) EcmLogError("DecryptDataPacket: " + set->Context->LastErrorText);
        } else {
            loaded = packet.Load(payload, static_cast<std::uint32_t>(length), 4);
        }
        std::string idText;
        passed = loaded && PassesTest(*set, packet, idText);
        // A connection whose last test failed sends no session data until one passes.
        set->Tested = passed;
        if (passed)
            EcmLog(Name + ": тест соединения прошел удачно " + idText);
        else
            EcmLogError(Name + ": тест соединения провалился " + idText);
    }
    // A failed test is reported with 1 but leaves the connection and its set in place, so the
    // client can send another test.
    if (Connected.load()) connection->SendMsg(kEcmControlCode, kEcmTestResult, passed ? 0 : 1);
}

// ---- Session data -------------------------------------------------------------------------

void TecmServerSocket::OnDataPart(TsvBaseSocket* connection, const TsvMsgHeader& header, std::int32_t length,
                                  const char* payload) {
    TecmSocketCSP* set = KnownSet(connection);
    if (!set) return;
    // The total comes with the first part only. A message of 10000 bytes in parts of 4096 arrives
    // with Param2 10000, 0 and 0 and lengths 4096, 4096 and 1808.
    if (header.Param2 < 0) {
        EcmLogError("Некорректные данные: paramB=" + std::to_string(header.Param2));
        return;
    }
    {
        SetLock lock(set->Lock);
        if (!set->Tested) {
            EcmLogError("Данные сессии до авторизации отброшены: rID:" + std::to_string(header.Param1));
            return;
        }
    }
    // The set's Lock is released by now because the list takes it itself and may send an answer,
    // which must not happen under it. If ADDItem refuses a message for lack of room, ADDData finds
    // no entry and drops this part and the later ones.
    if (header.Param2 > 0) set->Messages->ADDItem(connection, header.Param1, header.Param2);
    set->Messages->ADDData(connection, header.Param1, length, payload);
}

bool TecmServerSocket::SendDataTo(TsvBaseSocket* connection, const void* bytes, std::int32_t count,
                                  std::int32_t& messageId) {
    messageId = -1;
    // Keeps the connection's set: it is freed only under this lock.
    MutexLock<TAC_CriticalSection> server(Lock);
    TecmSocketCSP* set = KnownSet(connection);
    if (!set) return false;
    // A null pointer is accepted only together with a count of 0.
    if (count < 0 || (count > 0 && !bytes)) return false;
    std::string message;
    {
        SetLock lock(set->Lock);
        if (!MakeEcmSessionMessage(set->Context, bytes, count, message)) return false;
    }
    // The number is drawn only once the message is ready, so after an earlier failure messageId is
    // still -1. If the sending itself fails, the caller keeps the number that was used.
    messageId = EcmMessageIds().Increment();
    return SendEcmParts(connection, messageId, message, PartSize.load(), false);
}

bool TecmServerSocket::SendResponceTo(TsvBaseSocket* connection, std::int32_t action, const std::string& data,
                                      std::int32_t requid) {
    MutexLock<TAC_CriticalSection> server(Lock);
    TecmSocketCSP* set = KnownSet(connection);
    if (!set) return false;
    std::string stream;
    {
        SetLock lock(set->Lock);
        if (!MakeEcmResponce(set->Id, action, requid, data, stream)) return false;
    }
    std::int32_t messageId = -1;
    // SendDataTo takes the server's Lock a second time on this thread, so that lock has to be
    // recursive. Holding it across both steps keeps the set whose Id is in the packet the one that
    // enciphers it.
    return SendDataTo(connection, stream.data(), static_cast<std::int32_t>(stream.size()), messageId);
}

// ---- Slots --------------------------------------------------------------------------------

void TecmServerSocket::OnConnect(TsvBaseSocket* socket) {
    TsvServerSocket::OnConnect(socket);
    EcmLog(LogPrefix + "установлено соединение");
}

void TecmServerSocket::OnDisconnect(TsvBaseSocket* socket) {
    TsvServerSocket::OnDisconnect(socket);
    EcmLog(LogPrefix + "соединение разорвано");
}

void TecmServerSocket::OnEventLog(TsvBaseSocket* socket, int kind, const std::string& text, int code) {
    // Read and write events are dropped before the base's handler as well as before the log.
    if (kind == SVK_EVENT && (code == SVE_READ || code == SVE_WRITE)) return;
    TsvServerSocket::OnEventLog(socket, kind, text, code);
    EcmLog(LogPrefix + text);
}

void TecmServerSocket::OnErrorLog(TsvBaseSocket* socket, int kind, const std::string& text, int code) {
    TsvServerSocket::OnErrorLog(socket, kind, text, code);
    EcmLogError(LogPrefix + text);
}

void TecmServerSocket::CheckHeader(TsvBaseSocket* socket, const TsvMsgHeader& header, bool& accepted) {
    TsvServerSocket::CheckHeader(socket, header, accepted);
    // A refusal by the base stands; the test below can only narrow what the base accepted.
    if (!accepted) return;
    accepted =
        header.Code == kEcmDataCode ||
        (header.Code == kEcmControlCode && (header.Param1 == kEcmAuthRequest || header.Param1 == kEcmConnectionTest ||
                                            header.Param1 == kEcmKeyChangeRequest));
}

void TecmServerSocket::OnMessage(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t payloadLength,
                                 const char* payload) {
    if (header.Code == kEcmControlCode) {
        switch (header.Param1) {
            case kEcmAuthRequest: OnAuthRequest(socket, header, payloadLength, payload); break;
            case kEcmConnectionTest: OnConnectionTest(socket, payloadLength, payload); break;
            case kEcmKeyChangeRequest: OnKeyChangeRequest(socket, header, payloadLength, payload); break;
            default: break;
        }
    } else if (header.Code == kEcmDataCode) {
        OnDataPart(socket, header, payloadLength, payload);
    }
    TsvServerSocket::OnMessage(socket, header, payloadLength, payload);
}
