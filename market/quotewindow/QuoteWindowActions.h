#pragma once
// The actions that the quote windows and the deal-message window of an instrument offer alike:
// the instrument's three charts (the share-window store) and its deals and prices tables (the
// order slots); the quote windows also the order templates and the deal messages. User-interface
// thread only.

#include <QKeySequence>

#include <string>

#include "session/trading/TorgChar.h"

class QAction;
class QMenu;
class QObject;
class QString;
class QToolBar;
class QToolButton;
class QWidget;

// The quote windows have all seven; the deal-message window no templates and no deal messages.
struct TShareWindowActions {
    QAction* zavTList = nullptr;
    QAction* cotirsChart = nullptr;
    QAction* sdelsChart = nullptr;
    QAction* censChart = nullptr;
    QAction* shareMsgs = nullptr;
    QAction* sdelsTable = nullptr;
    QAction* censTable = nullptr;
};

// The actions made on the window under their names "acZavTList", "acCotirsChart",
// "acSdelsChart", "acCensChart", "acShareMsgs", "acSdelsTable", "acCensTable"; the templates and
// the deal messages only for a quote window.
TShareWindowActions MakeShareWindowActions(QWidget* window, bool quoteWindow);
// Runs each action there is on the instrument; the connections go with the context.
void ConnectShareWindowActions(QObject* context, TTorgChar session, const std::string& share,
                               const TShareWindowActions& actions);
// As the pop-up menu opens: each action enabled only when what it opens is there (the templates
// also only while trading).
void EnableShareWindowActions(TTorgChar session, const std::string& share, const TShareWindowActions& actions,
                              bool trading);

// The menu's sub-menus "График" (the three charts) and "Таблица" (the two tables), then the deal
// messages when there are.
void AddShareWindowMenus(QMenu* menu, const TShareWindowActions& actions);

// A named action of a per-share window, its shortcut working within the window and its children.
QAction* MakeShareWindowAction(QWidget* window, const char* name, const char* text, const QKeySequence& key = {});

// The end of a quote window's tool bar: the refresh, the button that hides the upper panel (its
// hint as the window names it) and the window's close; the button is answered.
QToolButton* AddQuoteToolBarTail(QToolBar* bar, QAction* refresh, QAction* upPanelVis, QAction* close,
                                 const QString& upPanelHint);
