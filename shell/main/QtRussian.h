#pragma once
// Qt's own texts in Russian: the standard buttons of message boxes and dialogs («Да», «Нет»,
// «Отмена»), the context menus of edits and the file dialog come from Qt, not from this program,
// and Qt draws them in English unless its translation is installed. TQtRussian loads Qt's Russian
// catalogue (Debian's qt6-translations-l10n, in Qt's translations folder) into the running
// application for as long as it lives; without the catalogue it logs that and Qt keeps English.
// A QApplication must exist. User-interface thread only.

#include <QTranslator>

#include <string>

class TQtRussian {
public:
    // The catalogue of Qt's base module from Qt's translations folder.
    TQtRussian();
    // The catalogue of the base module from that folder (for a test).
    explicit TQtRussian(const std::string& folder);
    ~TQtRussian();
    TQtRussian(const TQtRussian&) = delete;
    TQtRussian& operator=(const TQtRussian&) = delete;

    bool Installed() const { return installed_; }
    // Qt's translations folder, where the catalogue is looked for.
    static std::string QtTranslationsFolder();

private:
    QTranslator translator_;
    bool installed_ = false;
};
