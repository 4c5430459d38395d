/*
 * Functions that turn section codes, quote fields and row counts into page choices, order sides
 * and display text, keeping no state between calls. The addressed column passes participant codes
 * through BrClientDisplay, while the hint joins them into its text as given.
 */
#include "market/quotes/TorCotirsN.h"

#include <cmath>

#include "platform/DateTime.h"
#include "ui/controls/BrClientCodes.h"

TCotirsNPages CotirsNPages(char razdelTorg, char aucMode, bool addrZav) {
    TCotirsNPages p;
    if (razdelTorg == 'u' || razdelTorg == 'v') {
        if (aucMode == '1') {
            p.standard = true;
        } else if (aucMode != '6') {
            p.standard = p.addressed = true;
        } else {
            // With mode '6' the standard page stays off, so without addrZav no page is left and
            // initial becomes 0.
            p.addressed = addrZav;
        }
    } else {
        p.standard = true;
        p.addressed = addrZav;
    }
    p.initial = p.addressed ? '3' : p.standard ? '1' : 0;
    return p;
}

TCotirsNNewOrder CotirsNAddZavSide(char razdelTorg, bool customer, char focusedGrid, char page) {
    TCotirsNNewOrder o;
    if (razdelTorg == 'u') {
        o.side = customer ? 's' : 'b';
        o.view = customer ? 'R' : 'L';
    } else if (razdelTorg == 'v') {
        o.side = customer ? 'b' : 's';
        o.view = customer ? 'L' : 'R';
    } else if (focusedGrid == 'L' || focusedGrid == 'R') {
        o.side = focusedGrid == 'L' ? 'b' : 's';
        o.view = focusedGrid;
    } else {
        return o;
    }
    // On page '2' the grid picks the type even in sections 'u' and 'v', where customer picked the
    // side; no focus there gives 'c'.
    o.tip_dop = page == '2' ? (focusedGrid == 'L' ? 'd' : 'c') : page == '3' ? '6' : '1';
    return o;
}

std::string CotirsNAddrTitle(std::int64_t shownRows, std::int64_t bookRows) {
    std::string title = "Купить - АДРЕСНЫЕ";
    if (bookRows > 0 && shownRows < bookRows) {
        // Rounded to the nearest whole: 1 row of 3 gives 33, and 199 of 200 is 99.5, shown as 100.
        const long long percent = std::llround(100.0 * static_cast<double>(shownRows) / static_cast<double>(bookRows));
        title += " (" + std::to_string(percent) + " %) ";
    }
    return title + "- Продать";
}

std::string CotirsNAddrFromText(const std::string& brocer, const std::string& brocer2, const std::string& user) {
    std::string shown;
    // An empty code is handled as another participant's even when user is empty too, so it never
    // takes the "для: " form.
    if (brocer.empty() || brocer != user) {
        std::string text;
        if (!brocer.empty()) {
            BrClientDisplay(brocer, shown);
            text = "от:  " + shown + " ";
        }
        return brocer2 == "*" ? text + "(*)" : text;
    }
    BrClientDisplay(brocer2, shown);
    return "для: " + shown;
}

std::string CotirsNHintParticipant(const TCotirsNHintRow& row) {
    if (row.addressed) return row.ownQuote ? row.brocer2 : row.brocer;
    if (row.br_cot.empty()) return {};
    // Keeps br_cot up to its first '-': node "N" with "AB-12" gives "NAB"; without a dash the
    // whole text stays.
    return row.node + row.br_cot.substr(0, row.br_cot.find('-'));
}

std::string CotirsNHintText(const TCotirsNHintRow& row) {
    std::string text = "заявка: " + row.zav;
    if (row.own) text += "\r\nклиент.счет: " + row.subclient;
    text += "\r\n" + FormatDateTime("\"время: \"dd\".\"mm\".\"yyyy hh\":\"nn\":\"ss", row.time);
    if (row.addressed) {
        if (!row.ownQuote && !row.brocer.empty()) text += "\r\nот: " + row.brocer;
        if (row.ownQuote && !row.brocer2.empty()) text += "\r\nдля: " + row.brocer2;
    } else if (!row.br_cot.empty()) {
        text += "\r\nот: " + row.node + row.br_cot;
    }
    if (!row.telef.empty() || !row.mnem.empty() || !row.name.empty())
        text += "\r\nтлф: " + row.telef + "\r\nсокр: " + row.mnem + "\r\nполн: " + row.name;
    return text;
}
