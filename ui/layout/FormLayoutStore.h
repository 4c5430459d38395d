#pragma once
// The layout store: the visual layout of every window class and instance between runs, in two
// tables of the program folder's "WIND": FORM.CDS, one row per class, instance and screen size
// (bounds, caption, font, background, 3-D look, position mode, scaling, twenty selection colours,
// an opaque user-data block), and GRID.CDS, one row per column of each grid of a window (field,
// order, width, alignment, colours, fonts, title). A screen is the virtual screen (the bounding
// rectangle of all monitors), keyed "%.4d:%.4d" by its width and height, so that one workstation
// used with several monitor set-ups keeps one position per set-up; grid rows are per window and
// instance only.
//
// How a window is read and written here:
// - Bounds are the window frame's place and outer size (frameGeometry); a window is moved by
//   placing its frame and sizing it so that the frame gets the stored size, so restoring and
//   saving again writes the same numbers.
// - Caption, font name and size are the window's title and font; the background, 3-D look,
//   position mode and scaling are the form's published properties "Color" (a TColor, clBtnFace
//   when absent), "Ctl3D" (true), "Position" (0) and "Scaled" (true). Colours stay the store's
//   numbers: a stored background is applied only when it is set (ColorIsSet), so black (0) never
//   is; font colours are applied whatever they are.
// - The user-data block is the window's property "FormUserData" (a QByteArray): at most 254 of
//   its bytes are stored, zero-padded.
// - A window's components are its widget descendants, depth first in child order, without
//   entering a frame (TFrame): a frame is one component and its own descendants are its
//   components. Grids are the components whose class name is "TDBGrid" or "TmxDBGrid" (case
//   ignored; subclasses under other names are not grids here), of the window itself (key
//   ":" + name) or of a frame that derives directly from TFrame (key: the frame's index among
//   the window's components, ":" and the name). Frames in frames are not searched.
//
// Deleting rows counts as a change (TCDSTable::DeleteChange): stale grid rows removed by a save,
// even one that posts nothing else, reach the file when the table closes.
//
// User-interface thread only; no locks.

#include <string>

#include <QWidget>

#include "foundation/mxCDSTable.h"
#include "ui/controls/VclTypes.h"
#include "ui/layout/BDEFormsControl.h"

class TDBGrid;

// ---- the field layout ----
constexpr int kFormUserDataSize = 254;
// The most characters of a column font name that still leave room for "*" and the style digit.
constexpr int kColFontNameChars = 30;
constexpr const char* kFormUserDataProperty = "FormUserData";

// The store's field and index definitions on a table (closed).
void DefineFormsTable(TClientDataSet& table);
void DefineGridsTable(TClientDataSet& table);
// Write an empty table file of that layout; an existing file of the name is deleted first.
void CreateFormsDB(const std::string& fileName);
void CreateGridsDB(const std::string& fileName);
// Check a table file at start-up and recreate it when it is missing or of another layout
// (InstID not 64 characters); each step is logged under "debug".
void InitFormsDB(const std::string& folder);
void InitGridsDB(const std::string& folder);

// Opens the table when closed: true when this call opened it; raises when it cannot be opened.
bool FormsDBOpen(TCDSTable& table);
// Closes it when open (writing counted changes).
void FormsDBClose(TCDSTable& table);
void FormsDBCloseIf(TCDSTable& table, bool opened);

// ---- screen keys ----
std::string ScreenSizeKey(int width, int height);
std::string CurScreenSizeKey();
void CurScreenSizeParts(std::string& width, std::string& height, std::string& key);
// The text split at its first two ":": when its first two parts are integers above 0, key is
// their screen key ("800:600:NORMAL" gives "0800:0600").
bool ParseScreenSizeKey(const std::string& text, std::string& key);
// The same test; tail is the third part (a form row's instance name).
bool InstIDTail(const std::string& text, std::string& tail);

// ---- grids ----
// With grid nullptr the window's first grid, else the one after it; false (grid nullptr) at
// the end or when the grid given is not one of the window's.
bool NextFormGrid(QWidget* form, TDBGrid*& grid, std::string& prefix);
// ColFontNm: the name cut to 30 characters, "*" and the style digit (8 bold, 4 italic, 2
// underline, 1 strike-out, upper-case hexadecimal).
std::string ColFontNameText(const TFont& font);
// Reads a ColFontNm into the font: name, and the style digit's styles added to its style.
void ApplyColFontName(const std::string& text, TFont& font);

// ---- the window's frame ----
// The window's background ("Color", clBtnFace when it has none) and setting it.
TColor FormColor(const QWidget* form);
void SetFormColor(QWidget* form, TColor color);
QRect FormBounds(const QWidget* form);
// MoveWindow with repaint: the frame at left, top with that outer size.
void MoveFormBounds(QWidget* form, int left, int top, int width, int height);
