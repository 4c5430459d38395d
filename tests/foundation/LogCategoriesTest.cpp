/*
 * Pins down the tables that turn a log category word into a one-character kind, and a kind into a
 * caption and a pair of colours. The word is the key only for the first step; caption and colours
 * are looked up by the kind it gives. A word or kind with no entry falls back to the general
 * messages instead of failing, so callers need no error path.
 */
#include "foundation/LogCategories.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    const char* word;
    char kind;
    const char* caption;
};

// Words are matched with their case: "torgI" gives '4' while "torgi" gives '5', and kinds differ
// by case too ('b' is not 'B'). A caption need not begin with its word, as "PriApp" shows.
const Row kRows[] = {
    {"error", 'e', "error"},
    {"conn", 'c', "conn (Connect/Disconnect)"},
    {"tcp", 'p', "tcp (TCP message)"},
    {"debug", 'd', "debug (Debug)"},
    {"sec", 's', "sec (Security)"},
    {"txt", 't', "txt"},
    {"table", '1', "table (Table message)"},
    {"table_war", '8', "table_war (Table warning)"},
    {"tcp_war", '2', "tcp_war (TCP warning)"},
    {"torg", '3', "torg (Torg message)"},
    {"torgI", '4', "torgI (информационные сообщения)"},
    {"torgi", '5', "torgi (системные информационные сообщения)"},
    {"torgMess", '6', "torgMess (Torg prim. message)"},
    {"PriApp", '7', "PrimaryApp (PrimaryAppServer)"},
    {"bridge", 'A', "bridge (Bridge)"},
    {"bridge_deb", 'B', "bridge_deb (Bridge debug)"},
    {"bridge_cl", 'b', "bridge_cl (полный протокол клиентских запросов)"},
    {"ADOc", 'Z', "ADOc (ADO connection)"},
    {"ADOq", 'Y', "ADOq (ADO query)"},
    {"ADOt", 'X', "ADOt (ADO table)"},
    {"ADOp", 'W', "ADOp (ADO stored pocedure)"},
    {"recall", 'R', "recall (Recall events)"},
    {"wm", 'm', "wm (Windows messages)"},
    {"EIP", 'V', "EIP (Instruction Pointer)"},
};

TEST(LogCategories, EveryWordHasItsKindAndCaption) {
    for (const auto& r : kRows) {
        EXPECT_EQ(LogCategoryCode(r.word), r.kind) << r.word;
        EXPECT_EQ(LogCategoryCaption(r.kind), r.caption) << r.word;
    }
}

TEST(LogCategories, OtherWordsAreGeneral) {
    // Near misses on purpose: wrong case, a longer word that starts with "debug", a leading space.
    // None may match, so the look-up neither trims, folds case nor accepts prefixes.
    for (const char* word : {"Error", "", "eip", "debugr", "TORG", " error"}) {
        EXPECT_EQ(LogCategoryCode(word), ' ') << word;
        EXPECT_EQ(LogCategoryCaption(LogCategoryCode(word)), "общие сообщения") << word;
    }
    EXPECT_EQ(LogCategoryCaption('?'), "общие сообщения");
}

TEST(LogCategories, Colours) {
    struct Case {
        char kind;
        QColor background;
        QColor text;
    } cases[] = {
        {'e', QColor(255, 0, 0), QColor(255, 255, 255)},     {'c', QColor(0, 255, 255), QColor(0, 0, 0)},
        {'s', QColor(0, 128, 0), QColor(255, 255, 255)},     {'5', QColor(255, 255, 0), QColor(255, 0, 0)},
        {'A', QColor(166, 202, 240), QColor(255, 255, 255)}, {'R', QColor(255, 251, 240), QColor(128, 128, 0)},
        {'m', QColor(255, 251, 240), QColor(128, 128, 128)}, {'V', QColor(192, 192, 192), QColor(255, 255, 255)},
    };
    for (const auto& k : cases) {
        // Both colours are output parameters, declared afresh for each case so that no result of
        // the previous kind can satisfy the check.
        QColor bg, fg;
        LogCategoryColors(k.kind, bg, fg);
        EXPECT_EQ(bg, k.background) << k.kind;
        EXPECT_EQ(fg, k.text) << k.kind;
    }
    // "Window" backgrounds: the palette's base colour (white without an application).
    QColor bg, fg;
    LogCategoryColors('Z', bg, fg);
    EXPECT_EQ(bg, QColor(Qt::white));
    EXPECT_EQ(fg, QColor(0, 0, 128));
    // The general kind ' ' has black text; bg was checked with 'Z' above and is not looked at
    // again here.
    LogCategoryColors(' ', bg, fg);
    EXPECT_EQ(fg, QColor(0, 0, 0));
}

// A console application has no palette: its "Window" background is white too.
TEST(LogCategories, WindowColourUnderAConsoleApplication) {
    testsupport::CoreApp();
    QColor bg, fg;
    LogCategoryColors('Z', bg, fg);
    EXPECT_EQ(bg, QColor(Qt::white));
}

}  // namespace
