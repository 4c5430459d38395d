// Qt's own texts in Russian while the translation lives: the standard buttons of a message box
// and of a dialog's button row, the context menu of an edit; English again after it goes, and
// a folder without the catalogue logged and left English.
#include "shell/main/QtRussian.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <string>

#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

class QtRussian : public uitest::WidgetTest {};

// The texts a message box's buttons show for the set, "|" between them, hot-key marks dropped.
std::string BoxButtons(QMessageBox::StandardButtons set) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Вопрос"), QStringLiteral("Продолжить?"), set);
    QString texts;
    for (QAbstractButton* button : box.buttons()) texts += (texts.isEmpty() ? "" : "|") + button->text();
    return texts.remove(QLatin1Char('&')).toStdString();
}

std::string RowButton(QDialogButtonBox::StandardButton which) {
    QDialogButtonBox row(which);
    return row.button(which)->text().remove(QLatin1Char('&')).toStdString();
}

// The first item of an edit's own context menu whose text has the fragment, hot-key marks dropped.
bool EditMenuHas(const QString& fragment) {
    QLineEdit edit(QStringLiteral("текст"));
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    for (const QAction* item : menu->actions())
        if (QString(item->text()).remove(QLatin1Char('&')).contains(fragment)) return true;
    return false;
}

TEST_F(QtRussian, StandardButtonsAndMenusSpeakRussianWhileTheTranslationLives) {
    {
        const TQtRussian russian;
        ASSERT_TRUE(russian.Installed()) << "qtbase_ru.qm in " << TQtRussian::QtTranslationsFolder()
                                         << " (qt6-translations-l10n)";
        const std::string yesNo = BoxButtons(QMessageBox::Yes | QMessageBox::No);
        EXPECT_NE(yesNo.find("Да"), std::string::npos) << yesNo;
        EXPECT_NE(yesNo.find("Нет"), std::string::npos) << yesNo;
        EXPECT_EQ(yesNo.find("Yes"), std::string::npos) << yesNo;
        EXPECT_EQ(RowButton(QDialogButtonBox::Cancel), "Отмена");
        EXPECT_EQ(RowButton(QDialogButtonBox::Ok), "OK");
        EXPECT_TRUE(EditMenuHas(QStringLiteral("Копировать")));
        EXPECT_FALSE(EditMenuHas(QStringLiteral("Copy")));
    }
    EXPECT_EQ(RowButton(QDialogButtonBox::Cancel), "Cancel");
    EXPECT_TRUE(EditMenuHas(QStringLiteral("Copy")));
}

TEST_F(QtRussian, WithoutTheCatalogueQtStaysEnglishAndTheLogSaysWhy) {
    testsupport::TempDir empty;
    const LogLines log;
    const TQtRussian russian(empty.path().string());
    EXPECT_FALSE(russian.Installed());
    EXPECT_EQ(RowButton(QDialogButtonBox::Cancel), "Cancel");
    EXPECT_EQ(log.Containing("qtbase_ru.qm"), 1) << log.Dump();
}

}  // namespace
