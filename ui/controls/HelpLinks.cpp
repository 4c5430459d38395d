/*
 * Wraps a local document path or a configured address in a QUrl and passes it to Open, which calls
 * the installed opener or, when that is empty, the desktop's own handler.
 */
#include "ui/controls/HelpLinks.h"

#include <QApplication>
#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <string>

#include "foundation/ConfigPaths.h"
#include "session/client/TTorgClientParams.h"
#include "ui/controls/WaitCursor.h"

namespace {

// Set and read on the user-interface thread only.
TUrlOpener& Opener() {
    static TUrlOpener opener;
    return opener;
}

void Open(const QUrl& url) {
    if (const TUrlOpener& opener = Opener())
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

void OpenAddress(const std::string& address) {
    const WaitCursor wait;
    Open(QUrl(QString::fromStdString(address)));
}

}  // namespace

void SetUrlOpener(TUrlOpener opener) { Opener() = std::move(opener); }

std::string ProgramDocPath() { return ProgramDir() + "doc/Описание программы.doc"; }

// fromLocalFile gives the path the file scheme and keeps its blanks and Cyrillic letters as part
// of the name.
void OpenProgramDoc() { Open(QUrl::fromLocalFile(QString::fromStdString(ProgramDocPath()))); }

void OpenHomePage() { OpenAddress(MainURL); }

void OpenInstallerPage() { OpenAddress(TerminalURL); }
