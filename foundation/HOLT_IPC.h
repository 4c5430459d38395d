#pragma once
// The agent's requests to this program: a hidden message target that listens on a local socket
// in the user's runtime folder, named after this process ("HOLT-IPC-<guid>-%.10d" with the
// process id). The agent writes 32-bit little-endian request codes, any number per
// connection; each is handled on the user-interface thread, in order, and answered with a
// 32-bit little-endian 1 when it was handled, 0 when its action failed:
//   128 - the message statistics to the debug log (and a box outside service mode);
//   129 - the message statistics cleared;
//   130 - WM_APP_PUBLISH_TABLES (wParam 1: publish even when publishing is off) to LogWindow;
//   any other code - nothing.
// The socket is the user's own (mode 0700 set before it can be reached), and a connection from
// another user is refused.

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

#include "platform/MessageLoop.h"

class QLocalServer;
class QLocalSocket;

// The copy-data message: lParam points to the record, which lives for the call only.
constexpr MessageId WM_COPYDATA = 0x004A;
struct TCopyDataStruct {
    std::uintptr_t dwData = 0;  // the request code
    std::uint32_t cbData = 0;
    const void* lpData = nullptr;
};

// The IPC name of a process (0: this one).
std::string HoltIpcClassName(pid_t processId);

class THOLT_IPC_FORM : public MessageTarget {
public:
    // Creates its handle and starts listening. User-interface thread.
    THOLT_IPC_FORM();
    ~THOLT_IPC_FORM() override;

    const std::string& ClassName() const { return className_; }
    // The socket's path; empty when it is not listening.
    std::string ServerPath() const;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    // Forms the IPC name of this process and logs it.
    void CreateParams();
    // Performs the request of the record; 1 when it was performed, otherwise 0.
    LResult WMCopyData(const TCopyDataStruct* data);

private:
    struct Connection;
    void Listen();
    void Accept();
    void Serve(Connection& connection);

    std::string className_;
    std::unique_ptr<QLocalServer> server_;
};
