/*
 * Turns four-byte codes read from a local socket into window-style messages and sends a four-byte
 * answer back for each. Construction creates the message handle, forms the name and then listens,
 * in that order, since the socket path is built from the name and requests are sent to the handle.
 * Accept gives each admitted socket its own Connection; Serve cuts codes from its bytes and sends
 * them through HandleMessage to WMCopyData, whose result becomes the answer.
 */
#include "foundation/HOLT_IPC.h"

#include "foundation/DebugLog.h"
#include "foundation/MessageStats.h"
#include "foundation/StartParams.h"
#include "foundation/mxUtils.h"
#include "platform/AppMessages.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QString>

#include <cstdio>
#include <exception>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char kClassPrefix[] = "HOLT-IPC-09655DA7-C69D-406F-B232-2D75F5AFC637";

// Only the user who runs this program may ask it anything.
bool PeerIsOwner(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    const int fd = static_cast<int>(socket.socketDescriptor());
    // SO_PEERCRED has the kernel report the peer's user; a missing descriptor or a failed query
    // counts as a stranger.
    return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

}  // namespace

// One agent connection: bytes of a code not yet complete wait in pending.
struct THOLT_IPC_FORM::Connection {
    // Becomes null by itself when the socket is deleted, which Serve relies on after running an
    // action.
    QPointer<QLocalSocket> socket;
    QByteArray pending;
    bool busy = false;  // a request is being handled (its action may pump the event loop)
};

std::string HoltIpcClassName(pid_t processId) {
    char name[80];
    // Process id 4321 gives the suffix "-0000004321"; prefix, dash and ten digits take 56
    // characters of the 80.
    std::snprintf(name, sizeof name, "%s-%.10d", kClassPrefix, static_cast<int>(processId ? processId : getpid()));
    return name;
}

THOLT_IPC_FORM::THOLT_IPC_FORM() {
    CreateHandle();
    CreateParams();
    Listen();
}

THOLT_IPC_FORM::~THOLT_IPC_FORM() {
    DestroyHandle();
    if (server_) server_->close();
}

std::string THOLT_IPC_FORM::ServerPath() const {
    return server_ && server_->isListening() ? server_->fullServerName().toStdString() : std::string();
}

void THOLT_IPC_FORM::CreateParams() {
    className_ = HoltIpcClassName(0);
    WriteLog(1, 1, "HOLT IPC CLASS = " + className_, "debug");
}

void THOLT_IPC_FORM::Listen() {
    const QString path = QString::fromStdString(NamedObjectFolder() + "/" + className_);
    // A socket file of this name belongs to a dead process that had this process id.
    QLocalServer::removeServer(path);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { Accept(); });
    if (!server_->listen(path))
        WriteLog(1, 1,
                 "THOLT_IPC_FORM.Listen: не удалось открыть сокет " + path.toStdString() + ": " +
                     server_->errorString().toStdString(),
                 "error");
}

void THOLT_IPC_FORM::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!PeerIsOwner(*socket)) {
            WriteLog(1, 1, "THOLT_IPC_FORM.Accept: подключение другого пользователя отклонено", "error");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        // The lambda shares ownership of the Connection, which keeps the unfinished bytes between
        // signals.
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, connection] { Serve(*connection); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that arrived before readyRead was connected would raise no signal of their own, so
        // they are read here.
        Serve(*connection);
    }
}

void THOLT_IPC_FORM::Serve(Connection& connection) {
    // An action that pumps the event loop lets this connection's later bytes arrive inside it:
    // they wait for the outer round, so that the requests stay in order.
    if (connection.busy) return;
    connection.busy = true;
    // Each round reads the socket again, which picks up bytes whose readyRead was turned away
    // while busy was set.
    while (connection.socket) {
        connection.pending += connection.socket->readAll();
        // Of six bytes received, four form a code and two stay in pending until more arrive.
        if (connection.pending.size() < 4) break;
        const auto* b = reinterpret_cast<const unsigned char*>(connection.pending.constData());
        TCopyDataStruct record;
        // The lowest byte comes first: 82 00 00 00 in hex gives 0x82, code 130. The top byte is
        // widened to unsigned before its shift, so it cannot run into the sign bit of an int.
        record.dwData = static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<std::uint32_t>(b[3])
                                                                                        << 24;
        connection.pending.remove(0, 4);
        const LResult result = SendMessage(Handle(), WM_COPYDATA, 0, reinterpret_cast<LParam>(&record));
        // The action may have pumped the event loop, and a disconnect handled there deletes the
        // socket; the answer is then dropped.
        if (!connection.socket) break;
        const char answer[4] = {result == 1 ? '\1' : '\0', 0, 0, 0};
        connection.socket->write(answer, sizeof answer);
        connection.socket->flush();
    }
    connection.busy = false;
}

LResult THOLT_IPC_FORM::HandleMessage(MessageId msg, WParam, LParam lParam) {
    if (msg == WM_COPYDATA) return WMCopyData(reinterpret_cast<const TCopyDataStruct*>(lParam));
    return 0;
}

LResult THOLT_IPC_FORM::WMCopyData(const TCopyDataStruct* data) {
    LResult result = 0;  // what the default handling answers
    if (!data) return result;
    try {
        const std::uintptr_t code = data->dwData;
        WriteLog(1, 1, "THOLT_IPC_FORM.WMCopyData: " + std::to_string(code), "debug");
        switch (code) {
            case 128: ShowMessageStats(true); break;
            case 129: ClearMessageStats(); break;
            // The request is only posted, so the agent's answer does not wait for the publishing
            // or report its outcome.
            case 130: PostMessage(LogWindow(), WM_APP_PUBLISH_TABLES, 1, 0); break;
            default: break;
        }
        // Unknown codes get here too and are answered 1; an exception skips this line and leaves
        // 0.
        result = 1;
    } catch (const std::exception& e) {
        WriteLog(1, 1, "THOLT_IPC_FORM.WMCopyData: " + ExceptionText(&e), "error");
    }
    return result;
}
