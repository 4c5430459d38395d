// The news window in the demo trader's terminal on the demo day: the main window's command opens
// it on the day's news, the selection by range, source and text, the text of the current item,
// news the server adds while it is open, and the saved texts in the program's folder.
#include "refdata/news/WebNewsForm.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/ConfigPaths.h"
#include "platform/AppMessages.h"
#include "platform/DateTime.h"
#include "shell/main/MainWindowHooks.h"
#include "tests/market/MarketDemoDay.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "foundation/SDSIniFiles.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/CoolBar.h"
#include "ui/layout/mxBDEFormCtrl.h"
#include "ui/properties/DSListView.h"

namespace {

using marketday::kHungMs;

TDateTime At(int hour, int minute, int second) {
    return EncodeDate(2026, 12, 14) + EncodeTime(hour, minute, second, 0);
}

std::vector<std::int32_t> Numbers(const TWebNewsForm& w) {
    std::vector<std::int32_t> numbers;
    for (const TWebNewsItem& item : w.Items()) numbers.push_back(item.news);
    return numbers;
}

std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class WebNewsDemoDay : public demoday::Fixture {
protected:
    void TearDown() override {
        for (TWebNewsForm* w : WebNewsForms()) delete w;
        demoday::Fixture::TearDown();
    }

    // The window the main window's command opened, on every day's news.
    TWebNewsForm* Open(demoday::Terminal& terminal) {
        RunHook(MainWindowHooks().ShowWebNews);
        EXPECT_EQ(WebNewsForms().size(), 1u) << terminal.log.Dump();
        if (WebNewsForms().empty()) return nullptr;
        TWebNewsForm* w = WebNewsForms().front();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        w->Settings.Cur.DatePeriod = 8;
        w->OpenDataSets(true, true);
        return w;
    }

    // Pumps until the text shown is the current item's.
    static bool TextShown(TWebNewsForm& w) {
        return pumpFor(kHungMs, [&w] {
            const int current = w.CurrentIndex();
            return current >= 0 && w.meNews->toPlainText().toStdString() == w.Items()[current].telo;
        });
    }
};

TEST_F(WebNewsDemoDay, SelectsTheDaysNewsAndShowsTheCurrentText) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    TWebNewsForm* w = Open(terminal);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Numbers(*w), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(w->lbCount->text().toStdString(), "кол-во записей : 5");
    EXPECT_EQ(w->stLastNews->text().toStdString(), " Аукцион по кукурузе перенесён");
    EXPECT_EQ(w->dbgrdNews->item(1, 2)->text().toStdString(), "ИНТЕРФАКС");
    ASSERT_TRUE(TextShown(*w));

    // The long text, and the text again on a request posted many times over.
    w->SetCurrentIndex(3);
    ASSERT_TRUE(TextShown(*w));
    EXPECT_GT(w->meNews->toPlainText().size(), 300);
    // F3: the current item's record in the inspector.
    w->acRecInfo->trigger();
    ASSERT_TRUE(pumpFor(kHungMs, [] { return RecordInfoShowing(); }));
    EXPECT_EQ(RecordInfoManager()->DataSet()->FieldByName("news").AsInteger(), w->Items()[3].news);
    EXPECT_EQ(RecordInfoManager()->DataSet()->RecordCount(), 1);
    for (int i = 0; i < 5; ++i) PostMessageUnique(w->Handle(), WM_APP_NEWS_TEXT, 0, 0, 1024);
    ASSERT_TRUE(TextShown(*w));

    const struct {
        const char* place;
        std::uint8_t dateType;
        TPeriodRange range;
        const char* source;
        const char* text;
        std::vector<std::int32_t> shown;
    } selections[] = {
        {"up to noon", 1, {At(0, 0, 0), At(12, 0, 0)}, "", "", {1, 2, 3, 4}},
        {"Interfax up to noon", 1, {At(0, 0, 0), At(12, 0, 0)}, "INTER", "", {2, 4}},
        {"barley in the day", 1, {At(0, 0, 0), At(23, 59, 0)}, "", "ЯЧМЕНЬ", {3}},
        {"the last day", 0, {}, "", "", {}},
    };
    for (const auto& s : selections) {
        TWebNewsFilter& f = w->Settings.Cur;
        f.DateType = s.dateType;
        f.DatePeriod = 0;
        f.DateRange = s.range;
        f.Istoch = s.source;
        f.UseLikeName = *s.text != 0;
        f.LikeName = s.text;
        w->OpenDataSets(true, false);
        EXPECT_EQ(Numbers(*w), s.shown) << s.place;
    }
    // Nothing selected: no text.
    ASSERT_TRUE(pumpFor(kHungMs, [w] { return w->meNews->toPlainText().isEmpty(); }));
}

TEST_F(WebNewsDemoDay, NewsTheServerAddsAppearAndTheShownItemStays) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    TWebNewsForm* w = Open(terminal);
    ASSERT_NE(w, nullptr);
    w->SetCurrentIndex(2);
    ASSERT_TRUE(TextShown(*w));
    model.Put("TORG_COM/MAIN", "web_tab_news", {"news"},
              {{"news", "6"},
               {"istoch", "AKM"},
               {"razdel", "Рынок"},
               {"grp", "ОБЩ"},
               {"name", "Дополнительный аукцион"},
               {"telo", "АКМ: объявлен дополнительный аукцион по пшенице."}});
    ASSERT_TRUE(pumpFor(kHungMs, [w] { return w->Items().size() == 6; })) << terminal.log.Dump();
    EXPECT_EQ(w->Items()[w->CurrentIndex()].news, 3);
    EXPECT_EQ(w->stLastNews->text().toStdString(), " Дополнительный аукцион");

    // The shown item no longer selected: the last one becomes current with its text.
    w->Settings.Cur.UseLikeName = true;
    w->Settings.Cur.LikeName = "аукцион";
    w->OpenDataSets(true, false);
    EXPECT_EQ(Numbers(*w), (std::vector<std::int32_t>{5, 6}));
    EXPECT_EQ(w->CurrentIndex(), 1);
    ASSERT_TRUE(TextShown(*w));
}

TEST_F(WebNewsDemoDay, TextsAreSavedInUtf8NextToTheProgramAndAReplacementIsAsked) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    TWebNewsForm* w = Open(terminal);
    ASSERT_NE(w, nullptr);
    w->SetCurrentIndex(3);
    ASSERT_TRUE(TextShown(*w));
    const std::string text = w->meNews->toPlainText().toStdString();
    const std::filesystem::path before = std::filesystem::current_path();
    const std::string folder = TWebNewsForm::NewsFolder();
    EXPECT_EQ(folder, ProgramDir() + "News/");

    w->acSave2ToFile->trigger();
    EXPECT_EQ(ReadFile(folder + "News001.txt"), text);
    EXPECT_EQ(std::filesystem::current_path(), before);

    // Every number taken: the last file is replaced only when the user says so.
    char name[32];
    for (int i = 2; i <= 999; ++i) {
        std::snprintf(name, sizeof name, "News%3.3d.txt", i);
        std::ofstream(folder + name) << "старый";
    }
    dialogs.Script({mrNo, false});
    w->acSave2ToFile->trigger();
    EXPECT_EQ(ReadFile(folder + "News999.txt"), "старый");
    ASSERT_EQ(dialogs.Asked().size(), 1u);
    EXPECT_NE(dialogs.Asked().back().text.find("News999.txt"), std::string::npos);
    dialogs.Script({mrYes, false});
    w->acSave2ToFile->trigger();
    EXPECT_EQ(ReadFile(folder + "News999.txt"), text);
}

// The cool bar's bands come in the order and rows the settings file gives, the bar as high as
// its two rows; the system menu's "Сохранить форму" writes the bands and the history back.
TEST_F(WebNewsDemoDay, TheCoolBarsBandsAndTheHistoryAreKeptInTheSettingsFile) {
    const std::string ini = TWebNewsForm::IniPath();
    {
        TSDS_MemIniFile file(ini);
        file.WriteString("COOLBAR", "cbcontrols", "DBNavigator1,ToolBar1,lbCount,");
        file.WriteString("COOLBAR", "cbbreaks", "101");
        file.WriteString("HISTORY", "strings", "ячмень,");
        ASSERT_TRUE(file.UpdateFile());
    }
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    TWebNewsForm* w = Open(terminal);
    ASSERT_NE(w, nullptr);
    const auto bands = [w] {
        std::string names;
        for (int i = 0; i < w->cbNews->BandCount(); ++i)
            names += w->cbNews->Band(i).Control->objectName().toStdString() + (w->cbNews->Band(i).Break ? "|" : ",");
        return names;
    };
    EXPECT_EQ(bands(), "DBNavigator1|ToolBar1,lbCount|");
    // The bar takes the height of its rows once it laid them out.
    EXPECT_TRUE(pumpFor(kHungMs, [w] {
        return w->cbNews->height() >= w->ToolBar1->height() + w->lbCount->height() &&
               w->lbCount->geometry().top() > w->ToolBar1->geometry().top();
    })) << w->cbNews->height();

    w->cbNews->MoveBand(2, 0);
    w->History.insert(w->History.begin(), "пшеница");
    SendMessage(w->Handle(), WM_SYSCOMMAND, SC_SAVEFORM, 0);
    TSDS_MemIniFile saved(ini);
    EXPECT_EQ(saved.ReadString("COOLBAR", "cbcontrols", ""), "lbCount,DBNavigator1,ToolBar1,");
    EXPECT_EQ(saved.ReadString("HISTORY", "strings", ""), "пшеница,ячмень,");
}

}  // namespace
