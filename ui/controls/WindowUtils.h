#pragma once
// The window utilities: hide a window without closing it, bring it back, restore it, and
// centre a form on a monitor of the screen. Each ignores a missing form or window and swallows
// failures. User-interface thread only.
//
// Hidden by region: the window stays shown (visible, in the screen's list of forms, receiving
// its messages, its state kept) but its surface shows nothing: it gets a window mask that
// covers none of it. The property kHiddenByRegionProperty marks it, so that the list of windows
// can tell such a window from one that is really shown; showing or restoring it clears both.

#include <QPoint>
#include <QRect>
#include <QSize>

#include "platform/MessageLoop.h"

class QScreen;
class QWidget;

constexpr const char* kHiddenByRegionProperty = "HiddenByRegion";

// Gives the form's window the empty region: it is drawn no more, and is marked.
void HideFormByRegion(QWidget* form);
// The same for the form whose message handle this is (a registered screen form that is also a
// MessageTarget).
void HideWindowByRegion(WindowHandle window);
// Shows the form, removes its region and its mark and redraws it at once.
void ShowMainFormByRegion(QWidget* form);
void ShowWindowByRegion(WindowHandle window);
// Restores the form from minimised or maximised, removes its region and its mark and brings it
// to the top, without moving or sizing it.
void RestoreForm(QWidget* form);
void RestoreWindow(WindowHandle window);
// The form carries the mark of a window hidden by region.
bool IsHiddenByRegion(const QWidget* form);

// The size of the virtual screen: the bounding rectangle of every monitor; 0 without one.
int VirtualScreenWidth();
int VirtualScreenHeight();

// Monitor n, counted from 0 in the screens' order (a negative n counts as 0); the last monitor
// when n is beyond it; nullptr when there is no monitor.
QScreen* GetMonitorN(int n);

// Where a form of that size stands centred on the monitor: left = monitor left + (monitor
// width - form width) div 2, top likewise, each at least 0.
QPoint CenteredOnMonitor(const QRect& monitor, const QSize& form);

// Moves the form to its centred place on monitor n (GetMonitorN); its size does not change.
void CenterFormOnMonitor(QWidget* form, int n);
