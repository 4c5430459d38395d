// The cool bar's settings over any file: loading never fails, and the bar keeps every band it
// had, each once, whatever order and breaks the file asks for.
#include <QApplication>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/fuzz/FuzzScratch.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/CoolBarBands.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's runtime folder inside the scratch folder, which goes when the run ends.
    const std::filesystem::path runtime = FuzzScratchFolder() / "xdg-runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    static QApplication app(*argc, *argv);  // the bar is a widget
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = FuzzScratchFile("WebNews.ini");
    FuzzStore(path, std::string(reinterpret_cast<const char*>(data), size));
    TCoolBar bar;
    std::set<const QWidget*> controls;
    for (const char* name : {"a", "b", "Котировки", "b"}) {
        auto* control = new QWidget;
        control->setObjectName(QString::fromUtf8(name));
        controls.insert(control);
        bar.AddBand(control);
    }
    bar.AddBand(nullptr);
    LoadCoolBarBands(&bar, path);
    std::set<const QWidget*> after;
    for (int i = 0; i < bar.BandCount(); ++i)
        if (bar.Band(i).Control) after.insert(bar.Band(i).Control);
    if (bar.BandCount() != 5 || after != controls) std::abort();
    return 0;
}
