/*
 * Collects the parts of session messages, deciphers each finished message and acts on the packet
 * inside. ADDItem opens an entry when the first part announces a total, and ADDData fills it,
 * takes it off the list when finished and passes the plain bytes to OnData. That logs answers,
 * posts documents to the ecmDispatcher window and replies to bad packets. The set's Lock is taken
 * before the list's, and both are released before OnData runs or an answer is sent.
 */
#include "net/ecm/ecmSocketMessages.h"

#include "crypto/ecm/ecmLog.h"
#include "crypto/ecm/mxDataPacket.h"
#include "foundation/mxStrings.h"
#include "net/ecm/ecmClientSocket.h"
#include "net/ecm/ecmServerSocket.h"
#include "platform/AppMessages.h"

#include <openssl/crypto.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <sstream>

std::atomic<WindowHandle> ecmDispatcher{0};

namespace {

// The result is cut at 511 characters, which keeps a long provider error from overrunning the
// buffer.
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

void DeleteDocument(WParam wParam, LParam) { delete reinterpret_cast<std::string*>(wParam); }

// Each line of the trimmed text.
template <class Write>
void WriteLines(const std::string& text, Write write) {
    std::istringstream lines(TrimEx(text));
    std::string line;
    while (std::getline(lines, line)) {
        // getline splits at '\n' only, so text with CRLF line ends would leave a '\r' on each
        // line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        write(line);
    }
}

// The set's Lock taken and released by the list's users: the analysis follows one scope.
using SetLock = MutexLock<TAC_CriticalSection>;

// Holds the list's lock for a scope.
class ListLock {
public:
    explicit ListLock(TAC_List& list) : list_(list) { list_.Lock(); }
    ~ListLock() { list_.Unlock(); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    TAC_List& list_;
};

}  // namespace

// ---- TecmSocketMessage --------------------------------------------------------------------

TecmSocketMessage::TecmSocketMessage(TecmSocketMessages* owner, TsvBaseSocket* socket, TecmSocketCSP* csp,
                                     std::int32_t messageId, std::int32_t total)
    : TAC_LockClass("TecmSocketMessage"),
      Owner(owner),
      Socket(socket),
      Total(total),
      CSP(csp),
      MessageId(messageId),
      SetId(csp->Id),
      User(csp->User) {}

// Finished tells ADDData to take the message off the list, complete tells it that plain is worth
// delivering. Finished is set first, so the error returns leave a message that is removed but not
// delivered; only the path that waits for more parts resets it. For a Total of 10000 in parts of
// 4096, Received goes 4096, 8192, 10000, and the third part completes it.
void TecmSocketMessage::AddPart(const char* bytes, std::int32_t count, TCSPCrypContext* context, std::string& plain,
                                bool& complete) {
    complete = false;
    Finished = true;
    Received += count;
    if (Received > Total) {
        Owner->LogError(this, Format("TecmSocketMessage.ADDData_(#%d) :: Превышен размер буфера: %d>%d", MessageId,
                                     Received, Total));
        return;
    }
    ++Parts;
    if (count > 0) Data.append(bytes, static_cast<std::size_t>(count));
    if (Received < Total) {
        Finished = false;
        return;
    }
    if (context) {
        if (!context->DecryptSessionStream(&Data, &plain)) {
            Owner->LogError(this, Format("TecmSocketMessage.ADDData_(#%d).DecryptSessionData :: %s", MessageId,
                                         context->LastErrorText.c_str()));
            return;
        }
        OPENSSL_cleanse(Data.data(), Data.size());
    } else {
        // The swap hands the bytes over without copying them.
        plain.swap(Data);
    }
    complete = true;
}

// ---- TecmSocketMessages -------------------------------------------------------------------

TecmSocketMessages::TecmSocketMessages(TecmSocketCSP* csp) : TAC_List("TecmSocketMessages"), csp_(csp) {}

TecmSocketMessages::~TecmSocketMessages() { Clear(); }

TecmSocketMessage* TecmSocketMessages::Find(std::int32_t messageId) const {
    const std::int32_t index = IndexOf(messageId);
    return index < 0 ? nullptr : static_cast<TecmSocketMessage*>(Item(index));
}

// Takes no lock itself; Remove, ADDItem and ADDData call it with the list's lock held, since the
// index is good only until the list changes.
std::int32_t TecmSocketMessages::IndexOf(std::int32_t messageId) const {
    for (std::int32_t i = 0; i < Count(); ++i)
        if (static_cast<const TecmSocketMessage*>(Item(i))->MessageId == messageId) return i;
    return -1;
}

void TecmSocketMessages::Remove(std::int32_t messageId) {
    // Declared outside the locked block, so the message is destroyed after the list's lock is
    // released.
    std::unique_ptr<TecmSocketMessage> gone;
    {
        ListLock g(*this);
        const std::int32_t index = IndexOf(messageId);
        if (index < 0) return;
        gone.reset(static_cast<TecmSocketMessage*>(Item(index)));
        DeleteGuarded(index);
    }
}

void TecmSocketMessages::Clear() {
    ListLock g(*this);
    while (Count() > 0) {
        std::unique_ptr<TecmSocketMessage> gone(static_cast<TecmSocketMessage*>(Item(Count() - 1)));
        DeleteGuarded(Count() - 1);
    }
}

// Adds up the announced totals, not the bytes received so far, so a message reserves its whole
// size from its first part. The sum is 64-bit because several 32-bit totals can exceed 32 bits.
std::int64_t TecmSocketMessages::AnnouncedLocked() const {
    std::int64_t bytes = 0;
    for (std::int32_t i = 0; i < Count(); ++i) bytes += static_cast<const TecmSocketMessage*>(Item(i))->Total;
    return bytes;
}

std::int32_t TecmSocketMessages::Collecting() {
    ListLock g(*this);
    return Count();
}

std::int64_t TecmSocketMessages::CollectingBytes() {
    ListLock g(*this);
    return AnnouncedLocked();
}

TecmSocketMessage* TecmSocketMessages::ADDItem(TsvBaseSocket* socket, std::int32_t messageId, std::int32_t total) {
    std::string refusal;
    {
        // A socket whose set is not this list's has none for it.
        const bool hasSet = SocketCSP(socket) == csp_;
        // Besides keeping the lock order of ADDData, this covers the message's constructor, which
        // copies the guarded User.
        SetLock lock(csp_->Lock);
        ListLock g(*this);
        if (IndexOf(messageId) >= 0) {
            LogError(nullptr, Format("TecmSocketMessages.ADDItem_(#%d) :: Сообщение существует", messageId));
            return nullptr;
        }
        if (!hasSet) {
            LogError(nullptr, Format("TecmSocketMessages.ADDItem_(#%d) :: Нет данных", messageId));
            return nullptr;
        }
        // With MaxTotal 1000 and 700 bytes announced, room is 300: a message of 300 is taken, one
        // of 301 refused. Room turns negative if MaxTotal is lowered below what is already
        // announced, and the refusal then shows 0.
        const std::int64_t room = MaxTotal.load() - AnnouncedLocked();
        if (Count() >= kEcmMaxMessagesInCollection) {
            refusal = Format("TecmSocketMessages.ADDItem_(#%d) :: Слишком много сообщений: %d", messageId, Count());
        } else if (total > room) {
            refusal = Format("TecmSocketMessages.ADDItem_(#%d) :: Превышен допустимый размер сообщения: %d>%lld",
                             messageId, total, static_cast<long long>(room < 0 ? 0 : room));
        } else {
            auto* message = new TecmSocketMessage(this, socket, csp_, messageId, total);
            Add(message);
            return message;
        }
    }
    // Only the two limit refusals get here and are answered; a duplicate number or a foreign
    // socket is just logged. The locks are gone by now, as AnswerBad sends.
    AnswerBad(socket, messageId, refusal);
    return nullptr;
}

void TecmSocketMessages::ADDData(TsvBaseSocket* socket, std::int32_t messageId, std::int32_t count, const char* bytes) {
    // These outlive the locked block, so OnData can work on the message and its text with no lock
    // held and the message already off the list.
    std::unique_ptr<TecmSocketMessage> done;
    std::string plain;
    bool complete = false;
    {
        SetLock lock(csp_->Lock);
        ListLock g(*this);
        const std::int32_t index = IndexOf(messageId);
        if (index < 0) {
            LogError(nullptr, Format("TecmSocketMessages.ADDData_(#%d) :: Сообщение не найдено", messageId));
            return;
        }
        auto* message = static_cast<TecmSocketMessage*>(Item(index));
        message->AddPart(bytes, count, csp_->Context, plain, complete);
        if (!message->Finished) return;
        done.reset(message);
        DeleteGuarded(index);
    }
    if (complete) OnData(done.get(), plain.data(), static_cast<std::int32_t>(plain.size()));
    OPENSSL_cleanse(plain.data(), plain.size());
}

// The answer has action 1 and names the rejected message in requid. A receiver that handles it in
// OnData merely logs action 1, so complaints do not answer each other.
void TecmSocketMessages::AnswerBad(TsvBaseSocket* socket, std::int32_t messageId, const std::string& text) {
    LogError(nullptr, text);
    SendResponce(socket, 1, messageId, text);
}

void TecmSocketMessages::OnData(TecmSocketMessage* message, const char* bytes, std::int32_t count) {
    LogInfo(message, Format("TecmSocketMessage.OnData (%s/uID:%d/rID:%d) :: Пришло сообщение: %d/%d",
                            message->User.c_str(), message->SetId, message->MessageId, count, message->Parts));
    T_TransportDataPacket packet;
    if (!packet.Load(bytes, static_cast<std::uint32_t>(count), -4)) {
        AnswerBad(message->Socket, message->MessageId,
                  "TecmSocketMessages.OnData..T_TransportDataPacket.Load: Ошибка обработки данных");
        return;
    }
    const std::int32_t action = packet.GetInteger("action", 0);
    // Both lambdas read the packet only when called, so each action pays only for the fields it
    // uses.
    const auto answer = [&] {
        return "rID:" + std::to_string(packet.GetInteger("requid", 0)) + " " + packet.GetString("data", "");
    };
    const auto enough = [&](std::int32_t fields) {
        if (packet.Count() >= fields) return true;
        AnswerBad(message->Socket, message->MessageId, Format("Плохие данные: count=%d (<%d)", packet.Count(), fields));
        return false;
    };
    switch (action) {
        case 0: LogInfo(message, answer()); return;
        case 1: LogError(message, answer()); return;
        case 10: enough(7); return;
        case 12: break;
        default: return;
    }
    if (!enough(8)) return;
    const std::int32_t number = packet.GetInteger("doc", 0);
    std::string name = packet.GetString("name", "");
    if (name.empty()) name = "?";
    if (packet.GetInteger("count", 0) <= 0) {
        LogInfo(message, "Получен пустой документ #" + std::to_string(number) + " " + name);
        return;
    }
    std::string text = "Получен документ #" + std::to_string(number) + " " + name;
    const WindowHandle target = ecmDispatcher.load();
    // The window is checked before the image is made, so with no dispatcher the document is logged
    // as an error and dropped.
    if (target == 0) {
        LogError(message, text + ". Обработка невозможна (ecmDispatcher=0)");
        return;
    }
    LogInfo(message, text + ". Данные отправляются на обработку");
    std::unique_ptr<std::string> image = packet.SaveToNewStream();
    // The release gives up ownership: wParam carries the bare pointer, and DeleteDocument is the
    // matching way to free it.
    if (image) PostMessage(target, WM_APP_ECM_DATA, reinterpret_cast<WParam>(image.release()), 0, DeleteDocument);
}

void TecmSocketMessages::LogError(TecmSocketMessage*, const std::string& text) {
    WriteLines(text, [](const std::string& line) { EcmLogError(line); });
}

void TecmSocketMessages::LogInfo(TecmSocketMessage*, const std::string& text) {
    WriteLines(text, [](const std::string& line) { EcmLog(line); });
}

bool TecmSocketMessages::SendResponce(TsvBaseSocket* socket, std::int32_t action, std::int32_t requid,
                                      const std::string& data) {
    const TecmSocketCSP* set = SocketCSP(socket);
    if (!set) return false;
    // Owner tells which side made the set. A client answers through itself, while a server needs
    // the connection as well, and its method takes data before requid.
    if (auto* client = dynamic_cast<TecmClientSocket*>(set->Owner)) return client->SendResponce(action, requid, data);
    if (auto* server = dynamic_cast<TecmServerSocket*>(set->Owner))
        return server->SendResponceTo(socket, action, data, requid);
    return false;
}
