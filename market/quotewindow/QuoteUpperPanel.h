#pragma once
// The upper panel of the two quote windows of an instrument: the cool bar "cbMain" with its one
// band "panUpper", whose row begins with the window's dock grip and holds the pictures of the buy
// and sale sides around the list title and the band's tool bar. "Верхняя панель" shows and hides
// it with the grids' titles. User-interface thread only.

#include <initializer_list>

class QAction;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QToolBar;
class QWidget;
class TCoolBar;
class TDBGrid;
class TShareWindowForm;

struct TQuoteUpperPanel {
    TCoolBar* bar = nullptr;     // "cbMain"
    QWidget* band = nullptr;     // "panUpper"
    QHBoxLayout* row = nullptr;  // the band's controls, the dock grip first
    int icon = 0;                // the side of the band's pictures: a line of the window's font
};
// The bar and the band also into the window's controls of their names.
TQuoteUpperPanel MakeQuoteUpperPanel(TShareWindowForm* window, TCoolBar*& cbMain, QWidget*& panUpper);

// "ImageL" (hint "предложения КУПИТЬ"), the title "L_ListTitles" ("Купить   Продать", bold,
// teal) and "ImageR" (hint "предложения ПРОДАТЬ") made on the band into the window's controls of
// their names, for the window to place in its row.
void MakeQuoteListTitles(const TQuoteUpperPanel& panel, QLabel*& ImageL, QLabel*& L_ListTitles, QLabel*& ImageR);

// The band's tool bar "ToolBar1", its icons of the pictures' size, for the window to fill.
QToolBar* MakeQuoteToolBar(const TQuoteUpperPanel& panel);

// The filled row ends with the tool bar; the band goes into the bar and the bar on top of the
// window's column of controls.
void PlaceQuoteUpperPanel(const TQuoteUpperPanel& panel, QToolBar* toolBar, QBoxLayout* column);

// "Верхняя панель" switched: the bar and the grids' titles shown or hidden with it, the action
// checked as it stands, and UpPanelVis written to the window's settings file.
void ToggleQuoteUpperPanel(bool& shown, QAction* action, QWidget* bar, std::initializer_list<TDBGrid*> grids,
                           const char* settingsFile);
