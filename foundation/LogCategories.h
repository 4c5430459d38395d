#pragma once
// The categories of the debug log: the word a caller passes to WriteLog, the one-letter kind
// that the message log, its masks and the monitor work with, the caption shown for a kind and
// its display colours.

#include <string>
#include <string_view>

#include <QColor>

class QPainter;

// The kind of a category word (exact comparison, letter case counts); ' ' for any other word.
char LogCategoryCode(std::string_view category);
// The caption of a kind; "общие сообщения" for the blank kind and for unknown letters.
std::string LogCategoryCaption(char kind);
// Background and text colours of a kind. "Window" is the palette's base colour when an
// application with a palette exists, white otherwise.
void LogCategoryColors(char kind, QColor& background, QColor& text);
// Paints a list item of a kind: the brush gets the background, the pen the text colour.
void SetLogCategoryColors(char kind, QPainter& canvas);
