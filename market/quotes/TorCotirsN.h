#pragma once
// TorCotirsN: the rules of the current-quotes window "Текущие котировки" that do not need its
// widgets: which pages an instrument offers, which side and view a new order takes, the title of
// the addressed page and the text of the order hint. User-interface thread only.

#include <cstdint>
#include <string>

#include "platform/DateTime.h"

// Pages: '1' standard, '2' with condition, '3' addressed; 0 none.
struct TCotirsNPages {
    bool standard = false;  // the standard page's button shown (and enabled)
    bool addressed = false;
    char initial = 0;
};
TCotirsNPages CotirsNPages(char razdelTorg, char aucMode, bool addrZav);

// A new order from a quote: the side and the view it is taken from ('L' the buy grid, 'R' the
// sale grid); side 0 when nothing happens (no grid focused in an ordinary section). The order
// type by page: '1' standard, 'd' / 'c' with condition by the focused grid, '6' addressed.
struct TCotirsNNewOrder {
    char side = 0;
    char view = 0;
    char tip_dop = 0;
};
TCotirsNNewOrder CotirsNAddZavSide(char razdelTorg, bool customer, char focusedGrid, char page);

// "Купить - АДРЕСНЫЕ", the shown share in percent when the views show fewer rows than the book
// holds, and "- Продать".
std::string CotirsNAddrTitle(std::int64_t shownRows, std::int64_t bookRows);

// The addressed page's «От кого» of a quote: for another participant's quote "от:  ", its code as
// the grids show codes (BrClientDisplay) and a blank, nothing of these without a code, then "(*)"
// when it goes to every participant; for the user's own quote "для: " and its addressee as shown.
std::string CotirsNAddrFromText(const std::string& brocer, const std::string& brocer2, const std::string& user);

// The order hint of a quote row.
struct TCotirsNHintRow {
    std::string zav;
    std::string subclient;  // the user's own order's client display text; empty otherwise
    bool own = false;       // the user's order (tor_tab_zav holds it)
    TDateTime time = 0;     // vdat on the addressed page, dat otherwise
    bool addressed = false;
    bool ownQuote = false;  // addressed: brocer is the user's participant code
    std::string brocer, brocer2, br_cot, node;
    // The participant found by its code: phone, short and full name; all empty when none.
    std::string telef, mnem, name;
};
std::string CotirsNHintText(const TCotirsNHintRow& row);
// The participant code the hint looks up.
std::string CotirsNHintParticipant(const TCotirsNHintRow& row);
