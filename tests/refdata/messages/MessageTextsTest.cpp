// The message texts that need no window: which server texts are dropped, the notification lines,
// the fields of the kinds, the decimal texts of prices and the letter's parameter text.
#include "refdata/messages/MessageTexts.h"

#include <gtest/gtest.h>

namespace {

// Feeds literal texts to the functions that sort, split and format messages, and compares complete
// results, so a change in one separator or sign shows up. Tests with many inputs walk a local
// table and print the input text on failure, which names the row that broke.
TEST(MessageTexts, DropsOnlyTheServersTimeStampsAndSystemTexts) {
    const struct {
        const char* text;
        bool dropped;
    } cases[] = {
        {"ST:12:30:15:000", true},  {"ST:23:59:59", true},
        {"ST:25:30:15:000", false}, {"ST:12:60:15:000", false},
        {"st:12:30:15:000", false}, {"ST:12:30", false},
        {"ST:1:2", false},          {"$te$служебный текст", true},
        {"$VC$USD~93.25", true},    {"$Vc$", true},
        {"$TX$текст", false},       {"Торги начнутся в 10:00", false},
        {"ST:ab:12:30:15", true},   {"", false},
    };
    // The ST: prefix counts only in capitals, while $VC$ and $Vc$ are both dropped. An hour of 25
    // or a minute of 60 keeps the text, as does a stamp without seconds.
    for (const auto& c : cases) EXPECT_EQ(IsDroppedInfoText(c.text), c.dropped) << c.text;
}

TEST(MessageTexts, OffExchangeNoticeHasThreeLinesWithTheSignOfItsType) {
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"N17~1~VB0005", {"+Уведомление # N17", "+Внебиржевая сделка # VB0005", "+Сделка зарегистрирована"}},
        {"N18~n~VB0006", {"-Уведомление # N18", "-Внебиржевая сделка # VB0006", "-Отказано в регистрации сделки"}},
        {"N19~r~VB0007",
         {"+Уведомление # N19", "+Внебиржевая сделка # VB0007", "+Расторжение сделки зарегистрировано"}},
        {"N20~m~VB0008",
         {"-Уведомление # N20", "-Внебиржевая сделка # VB0008", "-Отказано в регистрации расторжения сделки"}},
        {"N21~u~VB0009", {"+Уведомление # N21", "+Внебиржевая сделка # VB0009", "+Сделка успешно отредактирована"}},
        {"N22~x~VB0010", {"-Уведомление # N22", "-Внебиржевая сделка # VB0010", "-Отказано в редактировании сделки"}},
        {"N23~q~VB0011", {"-Уведомление # N23", "-Внебиржевая сделка # VB0011", "-"}},
        {"N24", {"-Уведомление # N24", "-Внебиржевая сделка # ", "-"}},
    };
    // Types 1, r and u give plus; n, m and x give minus. An unknown or absent type gives minus
    // with a bare sign as third line, so N24 alone still yields three lines.
    for (const auto& c : cases) EXPECT_EQ(VbSdelNoticeLines(c.text), c.lines) << c.text;
}

TEST(MessageTexts, FieldsOfEachKindAreCutToTheirCount) {
    EXPECT_EQ(SplitMessageFields('Z', "7201~PSH4~T"), (std::vector<std::string>{"7201", "PSH4", "T", "", "", ""}));
    // Thirteen fields are cut to eleven here, while the three of the Z text above are padded with
    // empty ones to six.
    EXPECT_EQ(SplitMessageFields('S', "a~b~c~d~e~f~g~h~i~j~k~l~m~").size(), 11u);
    // Only the first semicolon separates sender from letter; later ones stay in the letter.
    EXPECT_EQ(SplitMessageFields('B', "АГРО;привет; как дела"), (std::vector<std::string>{"АГРО", "привет; как дела"}));
    EXPECT_EQ(SplitMessageFields('B', "без отправителя"), (std::vector<std::string>{"без отправителя", ""}));
    // A deal without its parties has ten fields, with them fifteen.
    EXPECT_EQ(MessageFieldCount("1~2~3~4~5~6~~8~9~10~"), 10u);
    // The closing ~ ends a field and opens no empty one, so the count equals the number of ~
    // signs. The empty seventh field above still counts.
    EXPECT_EQ(MessageFieldCount("1~2~3~4~5~6~+~8~9~10~0~Z1~A~Z2~B~"), 15u);
}

TEST(MessageTexts, DecimalTextsTakeAPointOrAComma) {
    const struct {
        const char* text;
        bool ok;
        std::int64_t raw;
    } cases[] = {
        {"15300.5", true, 153005000}, {"13450,25", true, 134502500}, {"2", true, 20000}, {"-1.5", true, -15000},
        {"0.00001", true, 0},         {"1.2.3", false, 0},           {"abc", false, 0},  {"", false, 0},
    };
    for (const auto& c : cases) {
        std::int64_t raw = 0;
        EXPECT_EQ(DecimalTextToRaw(c.text, raw), c.ok) << c.text;
        // The value is compared only on success, so callers must not rely on what a refused text
        // leaves in raw. A fifth decimal is accepted here and cut: 0.00001 succeeds with 0.
        if (c.ok) {
            EXPECT_EQ(raw, c.raw) << c.text;
        }
    }
}

TEST(MessageTexts, LetterParametersQuoteThePartsAndTurnQuotesIntoBackquotes) {
    EXPECT_EQ(LetterParticipant("KVR/001/", 42), "KVR/001/00000042");
    // Quotes inside the letter become backquotes so that the only apostrophes left are those that
    // delimit the parameters.
    EXPECT_EQ(LetterParams("KVR/001/00000042", 3, "Партия \"Ячмень\" на склад 'А'"),
              "'KVR/001/00000042',3,'Партия `Ячмень` на склад `А`'");
    // The hour is written without padding and the minute with two digits: 9 and 5 give 9:05.
    EXPECT_EQ(LetterText("АГРО;Добрый день", 9, 5), "<< АГРО _ 9:05 >> \r\nДобрый день");
    EXPECT_EQ(DealTimeText("10:16:30.000"), "10:16");
    EXPECT_EQ(DealTimeText("10:1"), "");
}

}  // namespace
