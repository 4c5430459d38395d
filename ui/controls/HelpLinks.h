#pragma once
// The main window's shell links: the program's description document, the web site and the
// installer page of the trader preferences. Each is handed to the desktop's handler for its
// kind; a failure is not reported. The opener is a seam: tests install one that records.
// User-interface thread only.

#include <functional>
#include <string>

class QUrl;

// Opens a URL; the default is QDesktopServices::openUrl. An empty function restores it.
using TUrlOpener = std::function<bool(const QUrl& url)>;
void SetUrlOpener(TUrlOpener opener);

// "doc/Описание программы.doc" in the program's folder.
std::string ProgramDocPath();
void OpenProgramDoc();
// The addresses MainURL and TerminalURL (INTERNET "mainurl", "terminalurl"), under the wait
// cursor, which comes back also when the opener raises.
void OpenHomePage();
void OpenInstallerPage();
