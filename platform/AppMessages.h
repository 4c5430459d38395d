#pragma once
// The program's private window messages: WM_APP plus a decimal offset, the offsets
// grouped by unit in hundreds. Every number is declared here, once and under one name,
// so that no two units share a number by accident; add new ones to their unit's group.
// Messages without a word on their parameters carry none (0 and 0).

#include "platform/MessageLoop.h"

// 0s: socket library and the base window.
// wParam: a TsvPostedFrame allocated by the frame parser; the receiver frees it.
constexpr MessageId WM_APP_SV_MESSAGE = WM_APP + 0;
// Refresh the cached local host names; no parameters; posted coalesced.
constexpr MessageId WM_APP_SV_HOSTS = WM_APP + 1;
// A window's first showing is over: it may now load what its first paint did not need.
constexpr MessageId WM_APP_FIRST_SHOW = WM_APP + 11;

// 100s: controls.
// Lay the main window's cool bar out again.
constexpr MessageId WM_APP_COOLBAR_LAYOUT = WM_APP + 101;
// The property grid places its editor over the current row; posted coalesced.
constexpr MessageId WM_APP_PROPEDIT_PLACE = WM_APP + 111;

// 200s: news and messages.
// The news window shows the text of its current item; posted coalesced.
constexpr MessageId WM_APP_NEWS_TEXT = WM_APP + 201;
// The messages window comes up: wParam the kind of the message that asks (0 for the user).
constexpr MessageId WM_APP_MESSAGES_SHOW = WM_APP + 211;

// 300s: tables-state informer.
// The tables-initialised flag changed: wParam 1 set, 0 cleared.
constexpr MessageId WM_APP_TABLES_STATE = WM_APP + 301;

// 400s: account windows; both posted coalesced.
constexpr MessageId WM_APP_ACC_REPAINT = WM_APP + 401;
constexpr MessageId WM_APP_ACC_ACTIONS = WM_APP + 402;
// A document of the secure socket protocol (0x8195, a number its peers know): wParam a
// std::string holding the document packet's image, which the receiver frees; lParam 0.
constexpr MessageId WM_APP_ECM_DATA = WM_APP + 405;

// 500s: debug log, system monitor and the start sequence.
constexpr MessageId WM_APP_HOLT_TE = WM_APP + 501;
// The system monitor exists and takes log lines.
constexpr MessageId WM_APP_MONITOR_CREATED = WM_APP + 502;
// wParam: a TSystemMessage allocated by the message log; the receiving window frees it.
// lParam: bit 0 = show the line, bit 1 = write it to the log file.
constexpr MessageId WM_APP_LOG_MESSAGE = WM_APP + 506;
// Check the trader's signing key.
constexpr MessageId WM_APP_CHECK_SIGN_KEY = WM_APP + 510;
// The start sequence's steps, each posted by the one before it.
constexpr MessageId WM_APP_START_DONE = WM_APP + 511;
constexpr MessageId WM_APP_INIT_TIME_SYNC = WM_APP + 512;
constexpr MessageId WM_APP_INIT_PUBLISH = WM_APP + 513;
constexpr MessageId WM_APP_INIT_FINISH = WM_APP + 514;
// The message timer found the incoming buffer emptied; posted to every window.
constexpr MessageId WM_APP_BUFFER_DRAINED = WM_APP + 520;
// A record arrived in the emptied incoming buffer: posted (coalesced) to the target the session
// was told of, which hands the buffer to the dispatcher at once.
constexpr MessageId WM_APP_RECORDS_ARRIVED = WM_APP + 521;
// One order of the template window's group placement, posted by the window to itself.
// wParam: 1 walks the templates, 0 repeats the current one; lParam: the count per template (0: each
// template's own).
constexpr MessageId WM_APP_ZAVT_GROUP_STEP = WM_APP + 531;
// Download the trading-export files.
constexpr MessageId WM_APP_TORG_EXPORT = WM_APP + 555;
// The server changed what the views show: the main window redraws the trading windows.
constexpr MessageId WM_APP_REFRESH_VIEWS = WM_APP + 556;
// The trader preferences were saved.
constexpr MessageId WM_APP_PARAMS_SAVED = WM_APP + 557;

// 600s: trading systems and table publication.
constexpr MessageId WM_APP_TORG_SYSTEMS_READY = WM_APP + 600;
constexpr MessageId WM_APP_PUBLISH_TABLES = WM_APP + 606;
// The deal mirrors changed: every form refreshes what it shows of them.
constexpr MessageId WM_APP_SDEL_REFRESH = WM_APP + 605;
// A trading message changed a row of the orders, the instruments or the deals.
constexpr MessageId WM_APP_ZAV_CHANGED = WM_APP + 610;
constexpr MessageId WM_APP_SHARE_CHANGED = WM_APP + 611;
constexpr MessageId WM_APP_SDEL_CHANGED = WM_APP + 612;
// The order form left one of its amount edits: posted to the form itself, so that the
// computation runs after the focus change (wParam names the edit).
constexpr MessageId WM_APP_ZAV_EDIT_EXIT = WM_APP + 613;
// The money (wParam 12) or commodity (14) positions changed; the positions list rebinds.
constexpr MessageId WM_APP_POZ_CHANGED = WM_APP + 614;
// The mass order deletion's run flag takes wParam (any value but 1 stops the run).
constexpr MessageId WM_APP_ZAVDEL_STOP = WM_APP + 615;
// A quote book lost every quote of a side or type at once: its bound window reloads it. Never
// leaves the program, so any free number serves (610 names the order change here).
constexpr MessageId WM_APP_COTIR_CHANGED = WM_APP + 616;
// A quote book's load failed: it reloads itself once its trading system is ready; posted
// coalesced to the book's own target.
constexpr MessageId WM_APP_COTIR_RELOAD = WM_APP + 617;
// The current-quotes window's row changed: the commodity window follows it; posted to itself.
constexpr MessageId WM_APP_COMMINFO_SYNC = WM_APP + 618;
// Repaint the main window's status bar.
constexpr MessageId WM_APP_STATUS_REPAINT = WM_APP + 620;

// 700s: list windows.
// Refresh the record information of the current row; posted coalesced.
constexpr MessageId WM_APP_RECINFO_REFRESH = WM_APP + 701;

// 900s: form and grid layouts of the registry of open windows.
constexpr MessageId WM_APP_APPLY_FORM_SETTINGS = WM_APP + 901;
constexpr MessageId WM_APP_APPLY_GRID_SETTINGS = WM_APP + 902;
constexpr MessageId WM_APP_SETUP_FORM = WM_APP + 903;
constexpr MessageId WM_APP_SAVE_FORM_SETTINGS = WM_APP + 904;

// 1000s: text viewer; the line moves are posted coalesced.
constexpr MessageId WM_APP_SHOWTEXT_NOP = WM_APP + 1002;
constexpr MessageId WM_APP_SHOWTEXT_LINEUP = WM_APP + 1003;
constexpr MessageId WM_APP_SHOWTEXT_LINEDOWN = WM_APP + 1004;
