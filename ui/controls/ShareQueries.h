#pragma once
// What the trading windows ask about one instrument of one trading session: whether it takes
// orders now, its mnemonic, class, section, VAT, lot size and complex lot, its quote counts and
// title; how an order's amount spreads over the goods of a complex lot; the session letters in
// the tables; and the day's deals file "DaySdels.exp" that an outside program reads. The
// instrument rows are the main window's trading system's "tor_tab_share" and the central data
// module's instruments. A session letter is one whole character: a Cyrillic one finds its
// instrument as a Latin one does. Every answer is neutral (false, 0, empty) while the store, the
// main window, the table or the row is missing. User-interface thread only: the look-ups by
// Locate move the stored table's shared cursor.

#include <cstdint>
#include <memory>
#include <string>

#include "session/trading/TorgChar.h"

class TClientDataSet;
class TShareData;

bool ShareArgsValid(TTorgChar session, const std::string& share);
bool ShareDatEndPassed(TTorgChar session, const std::string& share);
// step: how far the checks came (0 arguments, 1 table not ready, 2 empty, 3 not found, 4 no
// class, 5 trading ended, 6 auction section without auction mode).
bool CheckShareTradable(TTorgChar session, const std::string& share, int& step);
// klas: the share's class letter, 0 when it is not found.
bool IsShareTradableEx(TTorgChar session, const std::string& share, char& klas);
bool IsShareTradable(TTorgChar session, const std::string& share);
// False unless the session text has exactly one character.
bool IsShareTradableS(const std::string& session, const std::string& share);

void GetShareMnem(TTorgChar session, const std::string& share, std::string& mnem);
char GetShareKlas(TTorgChar session, const std::string& share);
char GetShareRazdel(TTorgChar session, const std::string& share);
char GetShareShowBroc(TTorgChar session, const std::string& share);
bool IsShareBrocVisible(TTorgChar session, const std::string& share);
double GetShareNDS(TTorgChar session, const std::string& share);
std::int32_t GetShareLota(TTorgChar session, const std::string& share);
bool GetShareSlotLots(TTorgChar session, const std::string& share, bool& slot, std::string& lots);

// The complex lot of the share with the amount spread over its goods, as its full text or its
// short text; empty for a share without a complex lot.
void FormatLotQuantity(TTorgChar session, const std::string& share, bool fullText, std::int64_t amount,
                       std::string& text);
// The same for a lots text: lotSizeOne chooses the spread by equal parts over the lots'
// prices, otherwise the spread by the lots' weights.
std::string FormatLotsQuantity(const std::string& lots, bool lotSizeOne, bool fullText, std::int64_t amount);

// Rows of the share's quotes; tip1 and tip6 count those of "tip_dop" 1 and 6.
std::int32_t CountShareCotirs(TTorgChar session, const std::string& share, std::int32_t& tip1, std::int32_t& tip6);

void GetDataSetShareTitle(TClientDataSet* dataset, std::string& title);
// "S/CODE @ title", and " @ " and the code's part names when it has them.
void GetShareTitle(const std::string& share, TTorgChar session, std::string& title);
// The distinct session letters of "tor_tab_share", each whole, in ascending order.
void GetSessionLetters(std::string& letters);
void FormatMoneyStr(std::string& text, std::int64_t amount, double rate);
// A null source frees the target; otherwise the target (created, or re-created when asked)
// becomes a copy of the source.
void CopyShareData(const TShareData* source, std::unique_ptr<TShareData>& target, bool recreate);

// Writes "DaySdels.exp" in the program folder whole or not at all; error: empty, or the text
// to show.
void ExportDaySdels(std::string& error);
