#pragma once
// The registrations of a quote window kind: its maker with the window launcher for tor_tab_cotir
// under its kind letter (the window made from the instance's session and share, then bound by
// its PostCreateForm) and its redraw step (its Reload). User-interface thread only.

#include <QWidget>

#include <memory>
#include <string>
#include <utility>

#include "market/quotewindow/QuoteWindowBook.h"
#include "orders/launcher/TradeTableStart.h"
#include "ui/controls/TradingWindowsRedraw.h"

template <class Window>
[[nodiscard]] TTableWindowRegistration RegisterQuoteWindow(char kind, TRedrawStepOrder order) {
    TTableWindowMaker maker;
    maker.Create = [](const std::string& instance, const std::string&) -> QWidget* {
        TTorgChar session;
        std::string share;
        return SplitQuoteWindowKey(instance, session, share) ? new Window(session, share) : nullptr;
    };
    maker.PostCreateForm = [](QWidget* window, const std::string& instance,
                              const std::shared_ptr<Td_table_description>&) {
        static_cast<Window*>(window)->PostCreateForm(instance);
    };
    RegisterRedrawStep(order, [](QWidget* form) {
        if (auto* w = qobject_cast<Window*>(form)) w->Reload();
    });
    return RegisterTableWindowMaker("tor_tab_cotir", std::move(maker), kind);
}
