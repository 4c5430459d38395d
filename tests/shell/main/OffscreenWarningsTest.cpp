// The run without a display drops the offscreen platform's warnings about window operations it
// has no screen for, and passes every other message on.

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <vector>

#include "shell/main/OffscreenWarnings.h"

namespace {

std::vector<QString> gSeen;

void Keep(QtMsgType, const QMessageLogContext&, const QString& text) { gSeen.push_back(text); }

TEST(OffscreenWarnings, ThePlatformsMissingOperationsAreDroppedAndTheRestGoesOn) {
    const QtMessageHandler before = qInstallMessageHandler(Keep);
    MuteOffscreenPlatformWarnings();
    gSeen.clear();
    qWarning("This plugin does not support propagateSizeHints()");
    qWarning("This plugin does not support raise()");
    qWarning("Ошибка: нет связи");
    qDebug("This plugin does not support raise()");  // not a warning: kept
    qWarning("The plugin does not support raise()");
    qInstallMessageHandler(before);
    EXPECT_EQ(gSeen, (std::vector<QString>{QString::fromUtf8("Ошибка: нет связи"),
                                           QStringLiteral("This plugin does not support raise()"),
                                           QStringLiteral("The plugin does not support raise()")}));
}

}  // namespace
