#pragma once
// The actions that the quote windows and the deal-message window of an instrument offer alike:
// the instrument's three charts (the share-window store) and its deals and prices tables (the
// order slots); the quote windows also the order templates and the deal messages. Besides, the
// actions of the window's own layout that these windows name alike. User-interface thread only.

#include <QKeySequence>

#include <string>

#include "platform/MessageLoop.h"
#include "session/trading/TorgChar.h"

class QAction;
class QMenu;
class QObject;
class QString;
class QToolBar;
class QToolButton;
class QWidget;
class TShareWindowForm;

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

// The per-share windows' own named actions, each made as the windows name it:
// "acDockable" ("Плавающая"), checked as the window's Dockable and switching it;
QAction* MakeDockableAction(TShareWindowForm* window);
// Before the window's dock settings are read, each takes the window's own value: Dockable the
// action's check, the bounds the window's current ones.
void TakeDockDefaults(TShareWindowForm* window, const QAction* dockable);
// "acFormEdit" ("Настройка формы...") and "acFormSave" ("Сохранение формы"): the layout store's
// editing and saving of the window's form;
QAction* MakeFormEditAction(TShareWindowForm* window);
QAction* MakeFormSaveAction(TShareWindowForm* window);
// of a quote window: "acUpPanelVis" ("Верхняя панель", Ctrl+U), checked while the upper panel shows;
QAction* MakeUpPanelVisAction(QWidget* window);
// "CloseCotirsView" ("Закрыть окно", Alt+F4 and Esc), which closes the window;
QAction* MakeCloseQuoteAction(QWidget* window);
// "acAutosize" ("Autosize", Ctrl+Z), made disabled and hidden.
QAction* MakeAutosizeAction(QWidget* window);

// The middle of a quote window's pop-up menu: the change and the deletion of an own order and the
// templates, a separator, the group information and the instrument's sub-menus, a separator.
void AddQuoteOrderMenus(QMenu* menu, QAction* editZav, QAction* delZav, QAction* groupInfo,
                        const TShareWindowActions& actions);

// The end of a quote window's pop-up menu, after a separator: the form's editing and saving; the
// default columns, Autosize and "Плавающая"; the upper panel. The menu is then drawn by the
// program's owner-drawn menu hook.
void EndQuoteMenu(QMenu* menu, QAction* formEdit, QAction* formSave, QAction* defColumns, QAction* autosize,
                  QAction* dockable, QAction* upPanelVis);

// The record-information window a quote window opened, refreshed while it still exists.
void RefreshRecordInfo(WindowHandle window);

// The end of a quote window's tool bar: the refresh, the button that hides the upper panel (its
// hint as the window names it) and the window's close; the button is answered.
QToolButton* AddQuoteToolBarTail(QToolBar* bar, QAction* refresh, QAction* upPanelVis, QAction* close,
                                 const QString& upPanelHint);
