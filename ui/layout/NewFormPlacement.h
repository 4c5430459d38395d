#pragma once
// The program's placement of a window that the registry of open windows takes without a saved
// layout (the shell cascades them from the main window, shell/main/ProgramWindows.h). The
// placement answers false for a window it leaves to the registry, which then centres it; without
// one the registry centres every such window. User-interface thread only.

#include <functional>

class QWidget;

using TNewFormPlacement = std::function<bool(QWidget* form)>;

// Installs the placement; an empty one takes it away.
void SetNewFormPlacement(TNewFormPlacement placement);
// The installed placement has placed the window; false without one.
bool PlaceNewForm(QWidget* form);
