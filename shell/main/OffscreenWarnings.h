#pragma once
// The run without a display draws on Qt's offscreen platform, which warns on every window
// operation it has no screen for (its size hints, a raise). Those lines say nothing about the
// terminal, and mixed into the run's summary they read as faults: they are dropped, every other
// message goes on to the handler installed before.

// Installs the filter for the rest of the process.
void MuteOffscreenPlatformWarnings();
