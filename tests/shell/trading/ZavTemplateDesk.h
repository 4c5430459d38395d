#pragma once
// The template list as the desk's template tests use it: read from the program's folder as the
// window reads it on opening, and an order added to it as a template.

#include <cstddef>
#include <cstdint>
#include <string>

#include "orders/order/WOX_Zav1.h"
#include "orders/templates/ZavTMain.h"
#include "tests/shell/trading/OrderDeskDemoDay.h"

namespace orderdesk {

// The window's settings and the template file read; false when the file could not be opened.
inline bool OpenTemplateList(TZavTMainForm& form) {
    form.LoadSettings();
    return form.OpenDataSet(true);
}

// The order added as a template of the name and count; how many templates were added.
inline std::int32_t AddTemplate(TZavTMainForm& form, const TWOXZav& order, const std::string& name,
                                std::int32_t count) {
    std::int32_t added = 0;
    form.AddZavTemplates(&order, name, added, count);
    return added;
}

// The order desk's demo day of the template runs.
class TemplateDesk : public OrderDeskDemoDay {
protected:
    // The list opened with one template of count buys of one KRD-FCA-PSH401-EL1-NAV at 14000, and a run of every
    // template started: the desk's calls before it.
    std::size_t StartBuys(TZavTMainForm& form, std::int32_t count) {
        EXPECT_TRUE(OpenTemplateList(form));
        EXPECT_EQ(AddTemplate(form, NewOrder('b', 1, 14000), "шаблон", count), 1);
        const std::size_t from = DeskCalls();
        form.GroupWriteAll(0, "");
        return from;
    }
};

}  // namespace orderdesk
