#include "shell/main/OffscreenWarnings.h"

#include <QString>
#include <QtGlobal>

#include <atomic>

namespace {

// The handler the filter passes the other messages to; written once, before any thread logs.
std::atomic<QtMessageHandler> gNext{nullptr};

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Qt's platform window reports each operation the platform lacks in these words.
    if (type == QtWarningMsg && text.startsWith(QLatin1String("This plugin does not support "))) return;
    if (const QtMessageHandler next = gNext.load()) next(type, context, text);
}

}  // namespace

void MuteOffscreenPlatformWarnings() {
    const QtMessageHandler previous = qInstallMessageHandler(Filter);
    if (previous != Filter) gNext = previous;
}
