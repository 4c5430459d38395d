// The text viewer as the order form opens it: a new order of the demo day's complex lot of wheat,
// whose standard field holds the instrument's description and the structure of the lot at the
// order's price, shown whole by the field's "···" button.
#include <QToolButton>

#include <stdexcept>

#include "tests/screenshots/ZavFormShots.h"

namespace {

const screenshots::TScreenshot kShot("TShowTextForm", [](const screenshots::TReplica& replica) -> QWidget* {
    const TZavPresets p = screenshots::ZavShotPresets("KRD-FCA-PSH301-EL1-NAV", 'b', 1, 14700);
    Tfor_ZavForm1* form = screenshots::OpenZavForm(replica, "", &p);
    if (!form->btShareStandard->isVisibleTo(form)) {
        delete form;
        throw std::runtime_error("у стандарта товара нет кнопки просмотра текста");
    }
    form->btShareStandard->click();  // modal: grabbed and closed inside its loop
    return form;                     // the order form goes after the picture
});

}  // namespace
