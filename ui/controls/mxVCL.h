#pragma once
// mxVCL: the helpers that the client's windows share. They guard every window operation with a
// live-window test, so that a form that is going or was never shown is skipped instead of
// raising; fill and draw the period and date combo boxes of the chart, table and news settings;
// close groups of forms; walk control trees; filter key presses; set published properties.
// User-interface thread only.
//
// How the toolkit's notions are met here:
// - A form is a top-level QWidget registered in ScreenForms (ui/controls/ScreenForms.h); the
//   walks over "the screen's forms" walk that one list. Callers hold forms as QPointer and pass
//   them on: a form that is gone arrives as nullptr and is skipped.
// - A window is alive when its native window exists (Qt::WA_WState_Created) and, for a form
//   that takes messages (a MessageTarget, platform/MessageLoop.h), its handle is live.
// - Docked means embedded in another window: the dock host is the outermost window.
// - A scroll box is a QScrollArea, an up-down a QSpinBox, a status bar's panels are the QLabels
//   placed in it (in the order added), a panel is a plain QFrame or a class named ...Panel, a
//   cool bar a class named ...CoolBar, tool and status bars are QToolBar and QStatusBar.
// - Published properties are the Q_PROPERTY ones (foundation/mxTypInfo.h); Qt's own "enabled"
//   and caption properties ("text" of buttons, labels and actions, "title" of group boxes,
//   "windowTitle" of windows) stand for the toolkit's Enabled and Caption.
// - An action's update is its invokable method Update(); actions are the QActions below a form.
// - Key filters take the typed character and drop it by setting it to QChar() (#0).
//
// Left out, as they exist only on Windows: the operating-system version read at start
// (GetVersionExA) and the menu-item record size that depended on it; AnimateWindow itself
// (AnimateWindowSafe answers 0 as when user32 lacks it).

#include <QChar>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "platform/Variant.h"
#include "ui/controls/VclColors.h"

class QComboBox;
class QFont;
class QLineEdit;
class QMetaObject;
class QPainter;
class QRect;
class QScrollArea;
class QSpinBox;
class QStatusBar;

// ---- combo boxes ----

// The text of a period code (0 "последний день" .. 8 "весь период"); empty for another code.
std::string PeriodText(int code);

// Selects the item equal to the text (case-insensitive) and shows its text; otherwise selects
// none and empties the text. True when found; false for no combo.
bool ComboSelectText(QComboBox* combo, const std::string& text);
// Nine items of the period codes 0..8 (empty texts, drawn by DrawPeriodComboItem); the
// drop-down shows all nine.
void FillPeriodCombo(QComboBox* combo);
void ComboSetIndex(QComboBox* combo, int index);
// The item index; 8 ("весь период") for no combo.
int ComboGetIndex(const QComboBox* combo);
// Owner drawing with the canvas's brush and pen as the caller set them: fills the rectangle
// and writes the item's text 2 pixels right and 1 down of its corner, grey (128, 128, 128)
// when the combo is disabled.
void DrawPeriodComboItem(QComboBox* combo, int index, const QRect& rect, QPainter& canvas);
// A blank item (day 0), then one item per day number, in the order given.
void FillDateCombo(QComboBox* combo, const std::vector<int>& days);
// Selects the item of the date's day (the whole part; a negative date as 0), else the blank
// item, and repaints.
void ComboSelectDate(QComboBox* combo, TDateTime date);
// The selected item's day; today when no combo, no item or the blank item is selected.
TDateTime ComboGetDate(const QComboBox* combo);
// As DrawPeriodComboItem: "dd.mm.yyyy" for a day above 0, otherwise "сегодня".
void DrawDateComboItem(QComboBox* combo, int index, const QRect& rect, QPainter& canvas);

// ---- forms and windows ----

// The handle of a form that takes messages (0 otherwise or when gone), and the registered
// form of a handle (nullptr when none).
WindowHandle FormHandle(const QWidget* form);
QWidget* FormOfHandle(WindowHandle handle);

// The control is given and its window exists (and its handle is live when it takes messages).
bool WinControlAlive(const QWidget* control);
// No form, or a form without a live window.
bool FormIsGone(const QWidget* form);
// The outermost window that the control is embedded in; nullptr when it is not embedded.
QWidget* DockHostForm(QWidget* control);
// The outermost window of the chain of hosts the control is embedded in, as DockHostForm;
// nullptr when it is not embedded.
QWidget* HostFormOf(QWidget* control);
// An embedded control becomes a window of its own over its current screen rectangle, extended
// 12 pixels upwards; nothing for a window or no control.
void FloatControlInPlace(QWidget* control);
// Restores and shows the form (its dock host when it is embedded): 0 done, 1 not alive, -1 error.
int ShowFormNormal(QWidget* form);
// Closes the form when it is alive and visible; errors ignored.
void CloseFormWindow(QWidget* form);
// Closes every live screen form but the ones given (or those of the classes given, derived
// classes included); answers how many, -1 on an error.
int CloseFormsExcept(const std::vector<QWidget*>& keep);
int CloseFormsExceptClasses(const std::vector<const QMetaObject*>& keep);
// Closes every live screen form whose class name equals the text, ignoring case; answers how
// many, -1 on an error.
int CloseFormsOfClass(const std::string& className);
// The first live screen form of the class or a class derived from it; nullptr otherwise.
QWidget* FindOpenForm(const QMetaObject* formClass);
template <class Form>
Form* FindOpenForm() {
    return static_cast<Form*>(FindOpenForm(&Form::staticMetaObject));
}
// When alive: enables the control; when it is then enabled and visible, focuses it (when it
// takes focus), repaints it when asked and answers 0; 1 when not possible; -1 on an error.
int EnableAndFocus(QWidget* control, bool refresh);
// Repaints the form and every control below it; answers how many.
int RefreshAllControls(QWidget* form);
// Runs the update (the invokable Update()) of every action below the form.
void UpdateAllActions(QObject* form);
// Colours every panel, tool bar, cool bar and status bar below the control, descending only
// into those; repaints each when asked; answers how many.
int SetBarsColor(QWidget* control, TColor color, bool refresh);
// Sets the panel's text and repaints the bar; with check, nothing unless the bar is given and
// the index is one of its panels (without it nothing either: the caller's promise is not
// trusted with memory).
void SetStatusPanelText(QStatusBar* bar, int index, const std::string& text, bool check);
// The first scroll area of a depth-first walk below the control (itself included).
QScrollArea* FindChildScrollBox(QWidget* control);
// The nearest scroll area among its parents.
QScrollArea* FindParentScrollBox(QWidget* control);
// Moves the vertical bar by n steps (one for n <= 0), up or down.
void ScrollBoxScroll(QScrollArea* box, bool up, int n);
// The edit's text as an integer (the default when it is no number) clamped to the up-down's
// range; the up-down takes it when it differs. The default for no edit.
int BindEditUpDown(QLineEdit* edit, QSpinBox* updown, int def);
// The width in pixels of the text drawn in the font; 0 for an empty text or no font. Needs the
// widget application (its font database).
int TextWidthForFont(const std::string& text, const QFont* font);
// The toolkit's animation of a window is not offered here: 0.
int AnimateWindowSafe(QWidget* window, int milliseconds, std::uint32_t flags);

// ---- group enabling and published properties ----

// Enables or disables each direct child control.
void EnableGroupControls(QWidget* group, bool on);
void SetEnabledProp(const std::vector<QObject*>& objects, bool on);
void SetCaptionProp(const std::vector<QObject*>& objects, const std::string& text);
// For each object with the published property, sets it from the value when the kinds fit
// (integer: SmallInt, Word, Integer; 8-bit text: String or WideString; Boolean: a number (not 0)
// or a text (not empty) or a Boolean; other enumeration: the name of the value's integer; float:
// an integer or float value; wide text (QString): WideString). Answers how many were set; an
// error on one object ends the walk with the count so far.
int SetObjectsProp(const std::vector<QObject*>& objects, const std::string& propertyName, const Variant& value);

// ---- key filters ----

void KeyPressDigitsOnly(QChar& key);
// A blank, ',', '.', '/' and '\' become the program's decimal separator; other keys but digits,
// backspace and the separator are dropped.
void KeyPressFloatOnly(QChar& key);
// Digits and backspace go to ComboIncrementalSearch (not upper-cased); other keys are dropped.
void ComboKeyPressDigits(QComboBox* combo, QChar& key, bool search);
// With upper the key is upper-cased first; with search the text that the combo's edit will hold
// after the key must begin some item (ignoring case), else the key is dropped.
void ComboIncrementalSearch(QComboBox* combo, QChar& key, bool upper, bool search);
// The text of the edit (a QLineEdit, or a combo box's edit) with its selection replaced by the
// key; backspace only removes the selection. Empty for no window.
std::string TextAfterKeyPress(const QWidget* edit, QChar key);

// Runs the handler on every character typed into the control (backspace and Enter included)
// before the control sees it: a changed key goes on changed, a dropped one (QChar()) goes no
// further. An empty handler takes the filter away.
void SetKeyPressHandler(QWidget* control, std::function<void(QChar& key)> handler);
