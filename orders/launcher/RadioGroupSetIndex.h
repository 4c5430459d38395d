#pragma once
// A radio group's choice set from code, optionally with the focus on it: the order form's
// operation switch takes the focus to its checked button. The group is the button group's
// buttons in the box that holds them. User-interface thread only.

class QButtonGroup;

// Checks the button of that id (none checked for an id without a button); when focus is asked
// and the box is enabled, focuses the box and then the checked button when it is enabled.
void RadioGroupSetIndex(QButtonGroup* group, int index, bool focus);
