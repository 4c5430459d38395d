/*
 * Settles which button is checked before it deals with focus, because the focus step reads the
 * group's checked button.
 */
#include "orders/launcher/RadioGroupSetIndex.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QWidget>

void RadioGroupSetIndex(QButtonGroup* group, int index, bool focus) {
    if (!group) return;
    if (QAbstractButton* button = group->button(index)) {
        button->setChecked(true);
    } else if (QAbstractButton* checked = group->checkedButton()) {
        // An exclusive group keeps one button checked; it lets go only while not exclusive.
        const bool exclusive = group->exclusive();
        group->setExclusive(false);
        checked->setChecked(false);
        group->setExclusive(exclusive);
    }
    if (!focus || group->buttons().isEmpty()) return;
    // The first button's parent stands for the whole group, so the buttons are expected to share
    // one parent.
    QWidget* box = group->buttons().first()->parentWidget();
    if (!box || !box->isEnabled()) return;
    box->setFocus();
    // Looked up again because the check may just have changed; after a clear there is none, and
    // the focus request ends at the box.
    if (QAbstractButton* checked = group->checkedButton(); checked && checked->isEnabled()) checked->setFocus();
}
