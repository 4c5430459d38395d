// Store events carry server texts into the central data module: whatever their five texts, a
// put, a take and one tick of the timer must not crash. Each line of the input is one event,
// its texts separated by '|' (kind, code, text, source, table); the tick runs with the link up
// and recording windows, over no store.
#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/session/DataModuleFakes.h"
#include "platform/MessageLoop.h"
#include "session/datamodule/DatModTorgCli.h"

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);  // the module's messages need the loop's thread
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 20000) return 0;
    std::vector<std::string> calls;
    FakeMainWindow main(calls);
    FakeWindows windows(calls);
    main.exportOn = true;
    TdatmodTorgClient dm;
    dm.SetCurrentSystemSource([] { return std::optional<TDataModuleSystem>(); });
    dm.SetLink({[] { return true; }, [] { return false; }, [] {}});
    dm.SetExportDownload([](char, const std::string&, const std::string&, TDateTime) { return 0; });
    std::size_t put = 0;
    for (const std::string& line : Split(std::string(reinterpret_cast<const char*>(data), size), '\n')) {
        std::vector<std::string> f = Split(line, '|');
        f.resize(5);
        const std::vector<std::string> sent = f;
        if (dm.PutGetEvent('P', f[0], f[1], f[2], f[3], f[4])) ++put;
        if (f != sent) std::abort();  // a put changes none of its texts
    }
    if (dm.QueuedEvents() > put) std::abort();
    dm.MainTimerProc();
    ProcessMessages();
    return 0;
}
