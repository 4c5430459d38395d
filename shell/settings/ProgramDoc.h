#pragma once
// The program's description, from the main window's help menu and the settings' help button.
// The desktop's handler of a missing file says so only on the console: the trader who asked for
// the description is told in a box instead, with the file that was looked for.
// User-interface thread only.

// Hands the description to the desktop (ui/controls/HelpLinks.h) when the file is there; else a
// warning box "Описание программы не найдено" naming the file.
void ShowProgramDoc();
