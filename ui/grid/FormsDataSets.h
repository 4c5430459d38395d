#pragma once
// Freezing and thawing the data-aware controls of every window at once: the datasets that a
// window's data sources name are enabled (and optionally opened) or disabled (and optionally
// closed) together. The main window uses it to lock the data controls while the session's
// tables are not ready.
//
// User-interface thread only.

class QObject;

// Treats each dataset named by a data source among the object's descendants once, in the
// order of the sources: an open dataset goes to its first record; then with enable it is
// opened when action is 1 and its controls are enabled, without enable it is closed when
// action is 2 and its controls are disabled. Failures to open or close are ignored. Answers
// how many datasets were treated.
int WalkDataSets(QObject* owner, bool enable, int action);
// WalkDataSets for every form of the screen; the counts added up.
int WalkFormsDataSets(bool enable, int action);
// Enables the controls of every window's datasets, opening the closed ones with open.
int FormsDataSetsOpen(bool open);
// Disables the controls of every window's datasets, closing them with close.
int FormsDataSetsClose(bool close);
