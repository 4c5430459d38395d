/*
 * Maps category words to one-letter kinds, and kinds to captions and colours, from one constant
 * table. A caller first turns a word into a kind with LogCategoryCode; the other functions start
 * from that kind and find its row through ByKind. Words and kinds that the table lacks fall back
 * to the general row, so no lookup fails. The table is never changed, so lookups share no mutable
 * state.
 */
#include "foundation/LogCategories.h"

#include <QBrush>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

namespace {

// The basic colours of the 16-colour palette and the two named extras.
enum class Col {
    // Not a fixed colour: ToQColor resolves it at each call, so it follows the application's
    // palette.
    Window,
    Red,
    White,
    Aqua,
    Black,
    Lime,
    Blue,
    Green,
    Yellow,
    Fuchsia,
    Navy,
    SkyBlue,
    Cream,
    Olive,
    Gray,
    Silver
};

// One row of the table. Only word is compared with a caller's text; the caption may differ from
// it, as with "PriApp" and "PrimaryApp (PrimaryAppServer)".
struct Category {
    std::string_view word;
    // Has to be unique in the table, since ByKind stops at the first row with the letter and would
    // never reach a second one.
    char kind;
    std::string_view caption;
    Col background;
    Col text;
};

// Looked up in this order: the first matching word wins.
constexpr Category kCategories[] = {
    {"error", 'e', "error", Col::Red, Col::White},
    {"conn", 'c', "conn (Connect/Disconnect)", Col::Aqua, Col::Black},
    {"tcp", 'p', "tcp (TCP message)", Col::Lime, Col::Black},
    {"debug", 'd', "debug (Debug)", Col::Window, Col::Blue},
    {"sec", 's', "sec (Security)", Col::Green, Col::White},
    {"txt", 't', "txt", Col::Yellow, Col::Black},
    {"table", '1', "table (Table message)", Col::Window, Col::Green},
    {"table_war", '8', "table_war (Table warning)", Col::Window, Col::Blue},
    {"tcp_war", '2', "tcp_war (TCP warning)", Col::Lime, Col::Black},
    {"torg", '3', "torg (Torg message)", Col::Yellow, Col::Blue},
    {"torgI", '4', "torgI (информационные сообщения)", Col::Yellow, Col::Black},
    {"torgi", '5', "torgi (системные информационные сообщения)", Col::Yellow, Col::Red},
    {"torgMess", '6', "torgMess (Torg prim. message)", Col::Window, Col::Fuchsia},
    {"PriApp", '7', "PrimaryApp (PrimaryAppServer)", Col::Window, Col::Fuchsia},
    {"bridge", 'A', "bridge (Bridge)", Col::SkyBlue, Col::White},
    {"bridge_deb", 'B', "bridge_deb (Bridge debug)", Col::SkyBlue, Col::White},
    {"bridge_cl", 'b', "bridge_cl (полный протокол клиентских запросов)", Col::SkyBlue, Col::White},
    {"ADOc", 'Z', "ADOc (ADO connection)", Col::Window, Col::Navy},
    {"ADOq", 'Y', "ADOq (ADO query)", Col::Window, Col::Navy},
    {"ADOt", 'X', "ADOt (ADO table)", Col::Window, Col::Navy},
    {"ADOp", 'W', "ADOp (ADO stored pocedure)", Col::Window, Col::Navy},
    {"recall", 'R', "recall (Recall events)", Col::Cream, Col::Olive},
    {"wm", 'm', "wm (Windows messages)", Col::Cream, Col::Gray},
    {"EIP", 'V', "EIP (Instruction Pointer)", Col::Silver, Col::White},
};
// Kept outside kCategories so that it serves only as the fallback of both lookups.
constexpr Category kGeneral{"", ' ', "общие сообщения", Col::Window, Col::Black};

// The reference stays valid for the whole run, because both the rows and the fallback are
// constants of static lifetime.
const Category& ByKind(char kind) {
    for (const auto& c : kCategories)
        if (c.kind == kind) return c;
    return kGeneral;
}

QColor ToQColor(Col c) {
    switch (c) {
        case Col::Window: {
            // Only a GUI application has a palette: a console one, or none, gives white.
            const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
            return gui ? QGuiApplication::palette().color(QPalette::Base) : QColor(Qt::white);
        }
        case Col::Red: return QColor(255, 0, 0);
        case Col::White: return QColor(255, 255, 255);
        case Col::Aqua: return QColor(0, 255, 255);
        case Col::Black: return QColor(0, 0, 0);
        case Col::Lime: return QColor(0, 255, 0);
        case Col::Blue: return QColor(0, 0, 255);
        case Col::Green: return QColor(0, 128, 0);
        case Col::Yellow: return QColor(255, 255, 0);
        case Col::Fuchsia: return QColor(255, 0, 255);
        case Col::Navy: return QColor(0, 0, 128);
        case Col::SkyBlue: return QColor(166, 202, 240);
        case Col::Cream: return QColor(255, 251, 240);
        case Col::Olive: return QColor(128, 128, 0);
        case Col::Gray: return QColor(128, 128, 128);
        case Col::Silver: return QColor(192, 192, 192);
    }
    // Reached only for a value outside the enumeration. With no default label in the switch, a
    // compiler can warn when a new colour lacks its case.
    return QColor(0, 0, 0);
}

}  // namespace

// "torgI" gives '4' and "torgi" gives '5': the two words differ only in the case of the last
// letter.
char LogCategoryCode(std::string_view category) {
    for (const auto& c : kCategories)
        if (c.word == category) return c.kind;
    return kGeneral.kind;
}

std::string LogCategoryCaption(char kind) { return std::string(ByKind(kind).caption); }

// For example, kind '3' gives yellow (255, 255, 0) behind blue (0, 0, 255).
void LogCategoryColors(char kind, QColor& background, QColor& text) {
    const Category& c = ByKind(kind);
    background = ToQColor(c.background);
    text = ToQColor(c.text);
}

// The painter keeps this brush and pen afterwards; a caller that needs the old ones has to save
// and restore them.
void SetLogCategoryColors(char kind, QPainter& canvas) {
    QColor background, text;
    LogCategoryColors(kind, background, text);
    canvas.setBrush(QBrush(background));
    canvas.setPen(text);
}
