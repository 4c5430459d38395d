#pragma once
// The launcher's maker of an administration window class: made with the launcher's caption and
// bound by its own PostCreateForm; with sortOrders it also takes the table's sort orders.
// User-interface thread only.

#include <memory>
#include <string>
#include <vector>

#include "orders/launcher/TradeTableStart.h"

template <class Window>
TTableWindowMaker AdmWindowMaker(bool sortOrders) {
    TTableWindowMaker maker;
    maker.Create = [](const std::string&, const std::string& caption) -> QWidget* {
        auto* window = new Window;
        if (!caption.empty()) window->setWindowTitle(QString::fromStdString(caption));
        return window;
    };
    maker.PostCreateForm = [](QWidget* window, const std::string& instance,
                              const std::shared_ptr<Td_table_description>&) {
        static_cast<Window*>(window)->PostCreateForm(instance);
    };
    if (sortOrders)
        maker.SetSortOrders = [](QWidget* window, const std::vector<std::string>& orders) {
            static_cast<Window*>(window)->SortOrders = orders;
        };
    return maker;
}
