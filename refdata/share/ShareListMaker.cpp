#include "refdata/share/ShareListMaker.h"

#include "refdata/share/ShareList.h"
#include "ui/controls/TradingWindowsRedraw.h"
#include "ui/grid/DBGrid.h"

TShareListMaker::TShareListMaker() {
    TTableWindowMaker maker;
    maker.Create = [](const std::string&, const std::string& caption) -> QWidget* {
        auto* list = new Tfor_ShareList;
        if (!caption.empty()) list->setWindowTitle(QString::fromStdString(caption));
        return list;
    };
    maker.PostCreateForm = [](QWidget* window, const std::string& instance,
                              const std::shared_ptr<Td_table_description>&) {
        static_cast<Tfor_ShareList*>(window)->PostCreateForm(instance);
    };
    maker.SetSortOrders = [](QWidget* window, const std::vector<std::string>& orders) {
        static_cast<Tfor_ShareList*>(window)->SortOrders = orders;
    };
    maker_ = RegisterTableWindowMaker("tor_tab_share", std::move(maker));
    RegisterRedrawStep(TRedrawStepOrder::ShareList, [](QWidget* form) {
        if (auto* list = qobject_cast<Tfor_ShareList*>(form))
            RefreshGridsAndRecInfo({list->frame_List_1_1->DBGrid1}, list->acRecInfoRefresh);
    });
}

TShareListMaker::~TShareListMaker() { UnregisterRedrawStep(TRedrawStepOrder::ShareList); }
