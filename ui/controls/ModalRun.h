#pragma once
// A window of the program's own run modally: shown application-modal, with a nested loop that
// ends once the window is hidden (closed, or rejected at the program's end) or destroyed.
// User-interface thread only.

class QWidget;

// Shows the window modally and returns once it is hidden or gone; the window's modality is
// set back if it still exists.
void RunModal(QWidget* window);
