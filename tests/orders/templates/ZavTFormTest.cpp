// Templates stored from the order form, offscreen: the add dialog as the trader fills it, the
// refusals before anything is made, and the template window made hidden for the first template.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MessageDialogs.h"
#include "orders/templates/ZavTADD.h"
#include "orders/templates/ZavTMain.h"
#include "orders/templates/ZavTUtils.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/TTorgSessionValues.h"
#include "tests/orders/form/ZavFormFixture.h"

namespace {

// Keys as the keyboard gives them: a letter beyond ASCII comes as a key press carrying its text.
void Keys(QWidget* edit, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(edit, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// The add dialog's name box shows a name as long as a template's (the instrument's whole code
// proposed as the name among them) at any font: it followed no font and cut long codes.
TEST(ZavTAddDialog, TheNameBoxShowsALongCodeWholeAtAnyFont) {
    ASSERT_TRUE(uitest::WidgetApp());
    const QString code = QStringLiteral("KRD-FCA-LEN001-EL2-MSH01");
    for (const int points : {8, 11, 16}) {
        SCOPED_TRACE(points);
        TZavTADDForm form;
        QFont font = form.font();
        font.setPointSize(points);
        form.setFont(font);
        form.edIdent->setText(code);
        form.show();
        const QFontMetrics metrics = form.edIdent->fontMetrics();
        EXPECT_GE(form.edIdent->width(), metrics.horizontalAdvance(QString(32, QLatin1Char('N'))));
        EXPECT_GE(form.edIdent->contentsRect().width(), metrics.horizontalAdvance(code) + metrics.height() / 2);
        form.close();
    }
}

class ZavTFromForm : public zavform::Fixture {
protected:
    void SetUp() override {
        zavform::Fixture::SetUp();
        SetMessageDialogs(&dialogs);
        savedCen_ = cen_value();
        TorgSessionValues().SetCen(1);
    }
    void TearDown() override {
        ZavTMainClose();
        TorgSessionValues().SetCen(savedCen_);
        SetMessageDialogs(nullptr);
        zavform::Fixture::TearDown();
    }

    // The template file as a new window reads it.
    static std::unique_ptr<TZavTMainForm> Reread() {
        auto reread = std::make_unique<TZavTMainForm>();
        reread->LoadSettings();
        reread->OpenDataSet(true);
        return reread;
    }

    TScriptedMessageDialogs dialogs;
    double savedCen_ = 0;
};

// The dialog proposes a count of 1 and takes digits only; OK answers the trimmed entries.
TEST_F(ZavTFromForm, TheAddDialogAnswersTheTrimmedNameAndCount) {
    struct Case {
        const char* name;
        const char* count;
        bool ok;
        std::string nameOut;
        std::int32_t countOut;
    };
    const Case cases[] = {
        {"  пшеница  ", "12", true, "пшеница", 12},
        {"рожь", "x7", true, "рожь", 7},  // the letter never reaches the edit
        {"овёс", "", true, "овёс", 0},
        {"ячмень", "3", false, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string offered;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TZavTADDForm*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle().toStdString(), "Добавление шаблона заявки");
            offered = dialog->edZCount->text().toStdString();
            Keys(dialog->edIdent, QString::fromUtf8(c.name));
            dialog->edZCount->selectAll();
            QTest::keyClick(dialog->edZCount, Qt::Key_Backspace);
            Keys(dialog->edZCount, QString::fromUtf8(c.count));
            QTest::mouseClick(c.ok ? dialog->btOK : dialog->btCancel, Qt::LeftButton);
        });
        std::string name;
        std::int32_t count = 1;
        EXPECT_EQ(ZavTAddDialog(name, count), c.ok);
        EXPECT_EQ(offered, "1");
        EXPECT_EQ(name, c.nameOut);
        EXPECT_EQ(count, c.countOut);
    }
}

// Bad names and counts are refused before the window is made; a count of 0 makes the window
// and adds nothing.
TEST_F(ZavTFromForm, RefusedNamesAndCountsAddNothing) {
    Take(zavform::Good());
    struct Case {
        const char* name;
        std::int32_t count;
        const char* asked;  // the error box, or nullptr
        const char* box;    // the plain message, or nullptr
        bool windowMade;
    };
    const Case cases[] = {
        {"", 1, "Не введено имя шаблона.\r\nШаблоны заявки не были добавлены", nullptr, false},
        {"хлеб & соль", 1, nullptr, "Имя шаблона заявки не может содержать символ <&&>", false},
        {"хлеб", -1, "Не введено количество шаблонов.\r\nШаблоны заявки не были добавлены", nullptr, false},
        {"хлеб", 0, nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::to_string(c.count));
        const std::size_t asked = dialogs.Asked().size();
        const std::size_t shown = boxes.shown.size();
        EXPECT_FALSE(ZavTAddFromFormNamed(c.name, c.count, form));
        ASSERT_EQ(dialogs.Asked().size(), asked + (c.asked ? 1 : 0));
        if (c.asked) {
            EXPECT_EQ(dialogs.Asked().back().text, c.asked);
            EXPECT_EQ(dialogs.Asked().back().type, TMsgDlgType::mtError);
        }
        ASSERT_EQ(boxes.shown.size(), shown + (c.box ? 1 : 0));
        if (c.box) {
            EXPECT_EQ(boxes.shown.back().text, c.box);
        }
        EXPECT_EQ(ZavTMainFormFind() != nullptr, c.windowMade);
    }
    EXPECT_TRUE(Reread()->cdsZavT().IsEmpty());
    // The quiet variant and the update need the window; the update also a form opened on a template.
    EXPECT_TRUE(ZavTAddFromFormQuiet("тихий", 2, form));
    EXPECT_FALSE(ZavTUpdateFromForm(form));
    EXPECT_EQ(Reread()->cdsZavT().RecordCount(), 1);
}

// The first template of a typed form makes the window, hidden, and is in the file with the
// form's values; the region term is never taken.
TEST_F(ZavTFromForm, ATemplateFromATypedFormIsInTheFileWithTheFormsValues) {
    Take(zavform::Good());
    ASSERT_EQ(ZavTMainFormFind(), nullptr);
    QTest::mouseClick(form->rbBuy, Qt::LeftButton);
    Type(form->edKolich, "3");
    Type(form->edSummRUR, "10.05");
    form->ED_Prim->setFocus();
    Keys(form->ED_Prim, QString::fromUtf8("к обеду"));
    form->Zav->c_reg = "77";
    ASSERT_TRUE(ZavTAddFromFormNamed("пшеница", 5, form));
    ASSERT_NE(ZavTMainFormFind(), nullptr);

    const std::unique_ptr<TZavTMainForm> reread = Reread();
    TClientDataSet& ds = reread->cdsZavT();
    ASSERT_EQ(ds.RecordCount(), 1);
    ds.First();
    TZavTData d;
    ASSERT_TRUE(GetZavTData(ds, d));
    EXPECT_EQ(d.ident, "пшеница");
    EXPECT_EQ(d.zcount, 5);
    EXPECT_EQ(d.unique_id, 0);
    EXPECT_EQ(d.session, 'T');
    EXPECT_EQ(d.share, "PSH4");
    EXPECT_EQ(d.tip_op, 'b');
    EXPECT_EQ(d.tip_dop, '1');
    EXPECT_EQ(d.kolich, 300000);  // three lots of 10
    EXPECT_EQ(d.summ, 100500);
    EXPECT_EQ(d.rsumm, 100500);
    EXPECT_EQ(d.summ_obr, 0);
    EXPECT_EQ(d.prim, "к обеду");
    EXPECT_EQ(d.c_reg, "");
    EXPECT_GT(d.add_time, 0);
    EXPECT_EQ(d.write_time, 0);
}

}  // namespace
