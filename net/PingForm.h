#pragma once
// The connection test window: pings a host with the system's ping and shows what it printed,
// and tries a plain TCP connection to a host and port. Opened from the logon dialog with the
// server's host filled in.

#include <QDialog>

#include <string>

#include "foundation/mxTypes.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TPingForm : public QDialog {
    Q_OBJECT

public:
    explicit TPingForm(QWidget* parent = nullptr);

    QFrame* pnHost;
    QLabel* lblHost;
    QLineEdit* edHost;
    QPushButton* btnPing;
    QPushButton* btnTelnet;
    QPushButton* btnExit;
    QFrame* pnResult;
    QPlainTextEdit* meResult;
    QAction* acPing;    // F5
    QAction* acTelnet;  // F9; disabled and hidden in the window

public slots:
    // Runs "ping -c 4" for the host in edHost and appends its output to meResult; a text that
    // is neither an IPv4 address nor a host name is refused with a line in meResult.
    void acPingExecute();
    // Connects to the host and port in edHost ("host port" or "host:port", port 23 when none)
    // and appends whether the connection was made.
    void acTelnetExecute();

private:
    void AppendLines(const TStrArray& lines);

    // A test pumps messages while it waits: a second F5 must not start another one inside it.
    bool busy_ = false;
};

// Opens the window modally with host in edHost and frees it when it closes.
void PingFormShow(const std::string& host);
