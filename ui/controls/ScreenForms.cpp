/*
 * Holds weak pointers to the program's forms, so a form's destruction alone turns its entry null;
 * ScreenForms sweeps such entries and hands out a copy, which FindTCForm searches.
 */
#include "ui/controls/ScreenForms.h"

#include <algorithm>

namespace {

// The user-interface thread's list; destroyed forms are dropped when the list is read.
std::vector<QPointer<QWidget>>& Forms() {
    static std::vector<QPointer<QWidget>> forms;
    return forms;
}

}  // namespace

void RegisterScreenForm(QWidget* form) {
    auto& forms = Forms();
    // A second entry would make a walk visit the same form twice.
    if (!form || std::find(forms.begin(), forms.end(), form) != forms.end()) return;
    forms.emplace_back(form);
}

std::vector<QPointer<QWidget>> ScreenForms() {
    auto& forms = Forms();
    std::erase_if(forms, [](const QPointer<QWidget>& form) { return form.isNull(); });
    return forms;
}

bool FormIsShown(const QWidget* form) {
    return form && form->testAttribute(Qt::WA_WState_Created) && form->isVisible();
}

QWidget* FindTCForm(const QMetaObject* formClass, const std::string& name) {
    if (!formClass) return nullptr;
    const QString wanted = QString::fromStdString(name);
    // The walk is over a copy, so a registration made meanwhile cannot upset the iterators.
    for (const QPointer<QWidget>& form : ScreenForms()) {
        if (form && form->metaObject()->inherits(formClass) &&
            form->property(kInstanceNameProperty).toString() == wanted)
            return form.data();
    }
    return nullptr;
}
