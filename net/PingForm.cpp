/*
 * Shows a small window in which the user tests a host and reads the results as console-like text.
 * Each test takes the text of edHost, checks it with the helpers below, runs, and appends its
 * entries to meResult in one go at the end. Ping goes through ExecCmd; the TCP test resolves the
 * name and connects a socket of its own. Window messages are handled during the waits, so both
 * tests share busy_ to keep a second one from starting inside the first.
 */
#include "net/PingForm.h"

#include <QAction>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "foundation/mxStrings.h"
#include "net/ExecCmd.h"
#include "net/sockets/svSockErrors.h"
#include "net/sockets/svSockProcs.h"
#include "platform/MessageLoop.h"

namespace {

constexpr std::uint16_t kTelnetPort = 23;

// A label is 1 to 63 ASCII letters, digits and hyphens with no hyphen at either end: "a-1" passes,
// "-c" does not. The ranges are spelled out, so the locale has no say in them.
bool IsHostLabel(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (const char c : label)
        if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '-') return false;
    return true;
}

// The host as handed to the tools: a dotted IPv4 address in its normal form, or a host name of
// letters, digits and inner hyphens whose last label is not a number. Anything else (options,
// blanks, shell characters, a mistyped address) is refused before a program sees it.
bool HostForTools(std::string_view text, std::string& host) {
    if (IsIPv4(text)) {
        host = NormalizeIPv4(text);
        return true;
    }
    if (text.empty() || text.size() > 253) return false;
    std::size_t start = 0;
    std::string_view label;
    while (true) {
        const std::size_t dot = text.find('.', start);
        label = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty label fails too, so "a..b" and a name ending in a dot are refused.
        if (!IsHostLabel(label)) return false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (label.find_first_not_of("0123456789") == std::string_view::npos) return false;
    host = std::string(text);
    return true;
}

std::string RefusedHostText(std::string_view text) {
    return "Неверное имя или адрес узла: \"" + std::string(text) + "\"";
}

// "host port" or "host:port"; the port is 23 when not given.
bool SplitHostPort(const std::string& text, std::string& host, std::uint16_t& port) {
    TStrArray words;
    SplitWords(text, words);
    std::string portText;
    if (words.size() == 2) {
        host = words[0];
        portText = words[1];
    } else if (words.size() == 1) {
        // The last colon splits: "srv:8080" gives "srv" and "8080". Without a colon, npos makes
        // substr take the whole word.
        const std::size_t colon = words[0].rfind(':');
        host = words[0].substr(0, colon);
        if (colon != std::string::npos) portText = words[0].substr(colon + 1);
    } else {
        return false;
    }
    // Also the case of "srv:", where nothing follows the colon.
    if (portText.empty()) {
        port = kTelnetPort;
        return true;
    }
    // At most five digits keep stoi from overflowing or throwing; "99999" gets through here and
    // fails the range test below.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return false;
    const int number = std::stoi(portText);
    if (number < 1 || number > 65535) return false;
    port = static_cast<std::uint16_t>(number);
    return true;
}

// Connects to the address within the command time limit, pumping messages between short waits:
// 0 when the connection was made, else the socket error code.
int TryConnect(std::uint32_t address, std::uint16_t port) {
    // The socket is non-blocking, so connect does not hold the thread and the wait can be cut into
    // steps.
    const TSocket s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return SockLastError();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    auto* bytes = reinterpret_cast<unsigned char*>(&peer.sin_addr.s_addr);
    // address keeps the first octet in its lowest byte: 0x0100007F is written as 127, 0, 0, 1.
    // Writing byte by byte makes this hold on either byte order of the machine.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(address >> (8 * i));

    int code = 0;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) != 0) {
        if (errno != EINPROGRESS) {
            code = SockLastError();
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExecCmdTimeLimitMs);
            int ready = 0;
            while (ready == 0 && std::chrono::steady_clock::now() < deadline && !ApplicationTerminated()) {
                std::int64_t elapsed = 0;
                ready = SockWaitWritable(s, 100'000, elapsed);
                if (ready == 0) ProcessMessages();
            }
            int error = 0;
            // A refused connection makes the socket writable as well, so SO_ERROR decides. With
            // ready still 0 the deadline passed or the application is ending, and both are told as
            // a timeout.
            if (ready == 1)
                code = SockGetOption(s, SO_ERROR, error) == 0 ? SockErrnoToCode(error) : SockLastError();
            else
                code = ready == 0 ? WSAETIMEDOUT : SockLastError();
        }
    }
    ::close(s);
    return code;
}

// A push button that shows an action: its caption, state and visibility follow the action, and a
// click triggers it.
void BindButton(QPushButton* button, QAction* action) {
    const auto follow = [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
        button->setVisible(action->isVisible());
    };
    // changed reports only later changes, so the first state is copied here.
    follow();
    QObject::connect(action, &QAction::changed, button, follow);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

QFrame* BevelPanel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    return panel;
}

}  // namespace

TPingForm::TPingForm(QWidget* parent) : QDialog(parent) {
    setObjectName("PingForm");
    setWindowTitle(" ping");
    setFont(QFont("Tahoma", 8));
    setFixedSize(632, 453);

    acPing = new QAction("ping   [F5]", this);
    acPing->setShortcut(Qt::Key_F5);
    acTelnet = new QAction("telnet   [F9]", this);
    acTelnet->setShortcut(Qt::Key_F9);
    // BindButton carries this over to btnTelnet, and a disabled action does not react to its
    // shortcut.
    acTelnet->setEnabled(false);
    acTelnet->setVisible(false);
    // The shortcut works only once the action is added to a widget of the window.
    addAction(acPing);
    addAction(acTelnet);
    connect(acPing, &QAction::triggered, this, &TPingForm::acPingExecute);
    connect(acTelnet, &QAction::triggered, this, &TPingForm::acTelnetExecute);

    pnHost = BevelPanel(this);
    pnHost->setFixedHeight(36);
    lblHost = new QLabel("Host", pnHost);
    edHost = new QLineEdit("127.0.0.1", pnHost);
    btnPing = new QPushButton(pnHost);
    btnTelnet = new QPushButton(pnHost);
    btnExit = new QPushButton("Exit", pnHost);
    BindButton(btnPing, acPing);
    BindButton(btnTelnet, acTelnet);
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
    auto* hostRow = new QHBoxLayout(pnHost);
    hostRow->setContentsMargins(6, 4, 6, 4);
    hostRow->addWidget(lblHost);
    hostRow->addWidget(edHost, 1);
    hostRow->addWidget(btnPing);
    hostRow->addWidget(btnTelnet);
    hostRow->addWidget(btnExit);

    pnResult = BevelPanel(this);
    meResult = new QPlainTextEdit(pnResult);
    meResult->setReadOnly(true);
    meResult->setLineWrapMode(QPlainTextEdit::NoWrap);
    meResult->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    meResult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    meResult->setFrameShape(QFrame::NoFrame);
    QFont console("Courier New");
    console.setStyleHint(QFont::Monospace);
    console.setPixelSize(12);
    meResult->setFont(console);
    QPalette colours = meResult->palette();
    colours.setColor(QPalette::Base, Qt::black);
    colours.setColor(QPalette::Text, QColor(0, 255, 0));
    meResult->setPalette(colours);
    auto* resultBox = new QVBoxLayout(pnResult);
    resultBox->setContentsMargins(1, 1, 1, 1);
    resultBox->addWidget(meResult);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(pnHost);
    column->addWidget(pnResult, 1);

    // rect() already has the final size because setFixedSize ran above; with no screen the
    // position is left to the platform.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    meResult->setFocus();
}

void TPingForm::AppendLines(const TStrArray& lines) {
    for (const auto& line : lines) meResult->appendPlainText(QString::fromStdString(line));
}

void TPingForm::acPingExecute() {
    if (busy_) return;
    busy_ = true;
    // Greys btnPing through BindButton for the time of the run.
    acPing->setEnabled(false);
    TStrArray lines;
    const std::string text = TrimEx(edHost->text().toStdString());
    std::string host;
    if (HostForTools(text, host))
        ExecCmd("ping", {"-c", "4", host}, &lines);
    else
        lines.push_back(RefusedHostText(text));
    AppendLines(lines);
    acPing->setEnabled(true);
    busy_ = false;
}

void TPingForm::acTelnetExecute() {
    if (busy_) return;
    busy_ = true;
    TStrArray lines;
    const std::string text = TrimEx(edHost->text().toStdString());
    std::string target, host;
    std::uint16_t port = 0;
    // target is checked as a host only after the port was cut off. A bad port and a bad host give
    // the same line, with the whole input in it.
    if (!SplitHostPort(text, target, port) || !HostForTools(target, host)) {
        lines.push_back(RefusedHostText(text));
    } else {
        lines.push_back(std::string(79, '-') + "\ntelnet " + host + " " + std::to_string(port));
        // The resolver works on a copy, so host stays as checked for the lines below.
        std::string resolved = host;
        std::uint32_t address = 0;
        const int resolveCode = SockResolveHost(resolved, address);
        const std::string where = IntToIPv4(address) + ":" + std::to_string(port);
        if (resolveCode != 0) {
            lines.push_back("Узел не найден: " + host + " - " + SockErrorText(resolveCode));
        } else if (const int code = TryConnect(address, port); code != 0) {
            lines.push_back("Нет соединения с " + where + " - " + SockErrorText(code));
        } else {
            lines.push_back("Соединение установлено: " + where);
        }
        // Closes each attempt, made or failed; a refused input gets no such line.
        lines.push_back("FINISH");
        lines.push_back(std::string());
    }
    AppendLines(lines);
    busy_ = false;
}

// The form lives on the stack, and exec returns only when it is closed. host is not checked until
// a test is run.
void PingFormShow(const std::string& host) {
    TPingForm form;
    form.edHost->setText(QString::fromStdString(host));
    form.exec();
}
