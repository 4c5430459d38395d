#include "orders/lists/TradeListMakers.h"

#include "orders/lists/ClientsList.h"
#include "orders/lists/PozList.h"
#include "orders/lists/SdelsList.h"
#include "orders/lists/ZavList.h"
#include "ui/controls/TradingWindowsRedraw.h"
#include "ui/grid/DBGrid.h"

namespace {

// The maker of a list window class: made with the launcher's caption, bound by its own
// PostCreateForm, and, when it chooses a sort order, given the table's sort orders.
template <class List>
TTableWindowMaker ListMaker(bool sortOrders) {
    TTableWindowMaker maker;
    maker.Create = [](const std::string&, const std::string& caption) -> QWidget* {
        auto* list = new List;
        list->setWindowTitle(QString::fromStdString(caption));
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

// The redraw step of a list class: its grids refreshed, then its record inspector.
template <class List>
void RegisterListRedraw(TRedrawStepOrder order) {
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

}  // namespace

TTradeListMakers::TTradeListMakers() {
    makers_.push_back(RegisterTableWindowMaker("tor_tab_zav", ListMaker<Tfor_ZavList>(true)));
    makers_.push_back(RegisterTableWindowMaker("tor_tab_sdel", ListMaker<Tfor_SdelsList>(true)));
    makers_.push_back(RegisterTableWindowMaker("tor_tab_mpoz", ListMaker<Tfor_PozList>(false)));
    makers_.push_back(RegisterTableWindowMaker("dep_tab_client_br", ListMaker<Tfor_ClientsList>(true)));
    RegisterListRedraw<Tfor_ZavList>(TRedrawStepOrder::ZavList);
    RegisterListRedraw<Tfor_SdelsList>(TRedrawStepOrder::SdelsList);
    RegisterListRedraw<Tfor_PozList>(TRedrawStepOrder::PozList);
}

TTradeListMakers::~TTradeListMakers() {
    for (TRedrawStepOrder order : {TRedrawStepOrder::ZavList, TRedrawStepOrder::SdelsList, TRedrawStepOrder::PozList})
        UnregisterRedrawStep(order);
}
