#pragma once
// The off-exchange deal windows' place in the program: the main window's commands "Внебиржевые
// сделки. Список", "Внебиржевые сделки. Уведомления" and "Новая внебиржевая сделка", which the
// client layout's restore by class name runs too. User-interface thread only.

// on: the commands open the windows; off: they do nothing again.
void InstallVBSdelWiring(bool on);
