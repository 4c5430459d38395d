#pragma once
// Auction list files ("*.AUC"): section "AUCTIONS" of an ini-style file, one line per auction
// instrument, whose key is a fixed-column record chosen by its length (20, 22 or 32 characters);
// and the templates made from such a list, one sell or buy template of one lot per usable line,
// through the order form's own defaults. User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "session/trading/TorgChar.h"

class QWidget;
class TZavTMainForm;

// One key read; its columns are characters, so that a Cyrillic session letter is one column.
// False for an unsupported length. The code keeps its blanks; mode is '?' in the 20-character
// form, and a column holding no ASCII letter reads as 0.
bool ParseAucLine(const std::string& key, TTorgChar& session, std::string& code, bool& active, char& mode, char& kind);

// The keys of section "AUCTIONS" in file order (a line without "=" gives an empty key). False,
// with a Russian error text, for a file that cannot be read, is not text or has no such section.
bool ReadAucListKeys(const std::string& fileName, std::vector<std::string>& keys, std::string& error);

// What one list made.
struct TZavTAucListResult {
    int lines = 0;
    int added = 0;
    double percent = 0;
    std::string logLine;  // "Добавили ...; Пропущено ...; Обработано ...%% товаров"
};

// Makes a template named name with order count count of every usable key (active, kind 'u' sell
// or 'v' buy, the instrument taking orders), one lot, order type '1', the order form made
// invisibly inside panel. Runs under operation state 3 with the progress shown; stops before the
// next line once the state is 0 (the stop action), and always saves what was made. A repaint
// of the window every 500 ms of the program's clock is asked through repaint.
TZavTAucListResult ZavTCreateFromAucKeys(TZavTMainForm& form, QWidget* panel, const std::vector<std::string>& keys,
                                         const std::string& name, std::int32_t count, void (*repaint)(QWidget*));
