#pragma once
// The trade lists' place in the program: the launcher's makers of the own-orders, deals,
// positions and clients windows (tables tor_tab_zav, tor_tab_sdel, tor_tab_mpoz and
// dep_tab_client_br) and their redraw steps, held while the object lives; the maker and redraw
// step of any window on the trade lists' base, which other libraries' lists take too.
// User-interface thread only.

#include <QString>

#include <string>
#include <vector>

#include "orders/launcher/TradeTableStart.h"
#include "ui/controls/TradingWindowsRedraw.h"
#include "ui/grid/DBGrid.h"

// The maker of a list or administration window class: made with the launcher's caption (an empty one leaves the
// window's own), bound by its own PostCreateForm, and, when it chooses a sort order, given the
// table's sort orders.
template <class List>
TTableWindowMaker TradeListWindowMaker(bool sortOrders) {
    TTableWindowMaker maker;
    maker.Create = [](const std::string&, const std::string& caption) -> QWidget* {
        auto* list = new List;
        if (!caption.empty()) list->setWindowTitle(QString::fromStdString(caption));
        return list;
    };
    maker.PostCreateForm = [](QWidget* window, const std::string& instance,
                              const std::shared_ptr<Td_table_description>&) {
        static_cast<List*>(window)->PostCreateForm(instance);
    };
    if (sortOrders)
        maker.SetSortOrders = [](QWidget* window, const std::vector<std::string>& orders) {
            static_cast<List*>(window)->SortOrders = orders;
        };
    return maker;
}

// Registers the redraw step of a list class: its grids refreshed, then its record inspector.
template <class List>
void RegisterTradeListRedraw(TRedrawStepOrder order) {
    RegisterRedrawStep(order, [](QWidget* form) {
        auto* list = qobject_cast<List*>(form);
        if (!list) return;
        const auto& frames = list->ListFrames();
        switch (frames.size()) {
            case 1: RefreshGridsAndRecInfo({frames[0]->DBGrid1}, list->acRecInfoRefresh); break;
            case 2: RefreshGridsAndRecInfo({frames[0]->DBGrid1, frames[1]->DBGrid1}, list->acRecInfoRefresh); break;
            default:
                RefreshGridsAndRecInfo({frames[0]->DBGrid1, frames[1]->DBGrid1, frames[2]->DBGrid1},
                                       list->acRecInfoRefresh);
                break;
        }
    });
}

class TTradeListMakers {
public:
    TTradeListMakers();
    ~TTradeListMakers();
    TTradeListMakers(const TTradeListMakers&) = delete;
    TTradeListMakers& operator=(const TTradeListMakers&) = delete;

private:
    std::vector<TTableWindowRegistration> makers_;
};
