#pragma once
// The actions that both quote windows of an instrument offer alike: the order templates, the
// instrument's three charts and deal messages (the share-window store) and its deals and prices
// tables (the order slots). User-interface thread only.

#include <QKeySequence>

#include <string>

#include "session/trading/TorgChar.h"

class QAction;
class QObject;
class QString;
class QToolBar;
class QToolButton;
class QWidget;

struct TShareWindowActions {
    QAction* zavTList = nullptr;
    QAction* cotirsChart = nullptr;
    QAction* sdelsChart = nullptr;
    QAction* censChart = nullptr;
    QAction* shareMsgs = nullptr;
    QAction* sdelsTable = nullptr;
    QAction* censTable = nullptr;
};

// Runs each action on the instrument; the connections go with the context.
void ConnectShareWindowActions(QObject* context, TTorgChar session, const std::string& share,
                               const TShareWindowActions& actions);
// As the pop-up menu opens: each action enabled only when what it opens is there (the templates
// also only while trading).
void EnableShareWindowActions(TTorgChar session, const std::string& share, const TShareWindowActions& actions,
                              bool trading);

// A named action of a per-share window, its shortcut working within the window and its children.
QAction* MakeShareWindowAction(QWidget* window, const char* name, const char* text, const QKeySequence& key = {});

// The end of a quote window's tool bar: the refresh, the button that hides the upper panel (its
// hint as the window names it) and the window's close; the button is answered.
QToolButton* AddQuoteToolBarTail(QToolBar* bar, QAction* refresh, QAction* upPanelVis, QAction* close,
                                 const QString& upPanelHint);
