/*
 * Loads Qt's Russian catalogue and keeps it installed in the application while the object lives; a
 * failure is logged and leaves Qt's texts as they were.
 */
#include "shell/main/QtRussian.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

#include "foundation/DebugLog.h"

TQtRussian::TQtRussian() : TQtRussian(QtTranslationsFolder()) {}

TQtRussian::TQtRussian(const std::string& folder) {
    // "qtbase_ru.qm": every text of the widgets' module (buttons, menus, dialogs) is in it.
    const QString path = QString::fromStdString(folder);
    // The locale is named outright, so the system's language plays no part. Qt tries the longer
    // name qtbase_ru_RU before qtbase_ru.
    if (translator_.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                         path)) {
        installed_ = QCoreApplication::installTranslator(&translator_);
    }
    if (!installed_)
        WriteLog(1, 0,
                 "TQtRussian: перевод Qt (qtbase_ru.qm) не найден в " + folder +
                     ": стандартные кнопки и меню Qt остаются английскими (пакет qt6-translations-l10n)",
                 "error");
}

TQtRussian::~TQtRussian() {
    // Withdrawn before the translator member is destroyed.
    if (installed_) QCoreApplication::removeTranslator(&translator_);
}

std::string TQtRussian::QtTranslationsFolder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
}
