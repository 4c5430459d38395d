#pragma once
// mxODMenus: the client's own drawing of its menus. Drop-down items get a glyph column with a
// colour gradient on their left, a gradient bar under the highlighted item, embossed texts for
// disabled and title items and a right-aligned shortcut column; the items of a menu bar get a
// white box while open or under the pointer. One controller, TWOXMenuControl, holds the colours
// and glyphs; hooking a menu (ODMenusHook) gives it the controller's style, which measures and
// draws its hooked items through the controller's handlers.
//
// How the items carry the toolkit's fields:
// - a caption beginning with "<convex>" is a title item (the eight characters are not shown);
//   a caption "-" or an en dash alone is a separator, as is a separator QAction;
// - Checked: a checkable, checked QAction; RadioItem: a QAction of an exclusive QActionGroup;
//   Default: the menu's default action (QMenu::setDefaultAction);
// - the image index: the property "ImageIndex" (int, -1 when absent); -9999 shows the special
//   glyph; indexes into the controller's image list show that image;
// - the hint: the status tip; the property "ShortCut" (int) 0xFFFF shows the hint in the
//   shortcut column instead of the key name of the QAction's shortcut;
// - a top-level item of a menu bar: an item shown in a QMenuBar.
// Coordinates follow the toolkit: a rectangle's right and bottom edges lie outside it.
// User-interface thread only.

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>

#include <array>
#include <initializer_list>
#include <memory>
#include <vector>

#include "ui/controls/VclColors.h"

class QAction;
class QFontMetrics;
class QObject;
class QPainter;
class QWidget;
class TODMenuStyle;

constexpr const char* kImageIndexProperty = "ImageIndex";
constexpr const char* kShortCutProperty = "ShortCut";
constexpr int kSpecialImageIndex = -9999;
constexpr int kHintShortCut = 0xFFFF;

// An item as the measuring and drawing read it.
struct TODMenuItem {
    QString Caption;  // as the item has it, "<convex>" and mnemonics included
    QString Hint;
    QString ShortCutText;  // the key name of the item's shortcut
    int ShortCut = 0;      // kHintShortCut shows the hint instead of the key name
    int ImageIndex = -1;
    bool Separator = false;  // a separator QAction (a caption may make one too)
    bool Enabled = true;
    bool Checked = false;
    bool RadioItem = false;
    bool Default = false;
    bool BarItem = false;  // a top-level item of a menu bar
};
TODMenuItem ODMenuItemOf(const QAction* action);

bool IsODMenuTitle(const TODMenuItem& item);
bool IsODMenuSeparator(const TODMenuItem& item);
// The caption without a leading "<convex>".
QString ODMenuText(const TODMenuItem& item);
// What the shortcut column shows: the hint for kHintShortCut, else the key name; never for a
// separator.
QString ODMenuShortCutText(const TODMenuItem& item);

// The measured width: a menu-bar item is as wide as its caption's text (captionWidth), any
// other item widthIn + the glyph column + 24; an item that shows its hint as shortcut adds the
// hint's width + 12 when that width is positive.
int ODMenuItemWidth(const TODMenuItem& item, int widthIn, int captionWidth, int hintWidth, int glyphColumnWidth);
// The text rectangle: r with its left behind the glyph column and 8 pixels, its top 2 down.
QRect ODMenuTextRect(const QRect& r, int glyphColumnWidth);
// The shortcut column: the text rectangle narrowed by 16 pixels on the right.
QRect ODMenuShortCutRect(const QRect& r, int glyphColumnWidth);
// A separator's line, from 4 pixels before the text's left to 3 before r's right, 4 above r's
// bottom.
QLine ODMenuSeparatorLine(const QRect& r, int glyphColumnWidth);
// Where a glyph or an image of that size goes: centred in the glyph column 2 pixels in, and
// vertically in the item height (a glyph one pixel higher than an image); while no item height
// is known (negative), in r's height.
QPoint ODMenuGlyphPos(const QRect& r, int glyphColumnWidth, const QSize& size, int itemHeight, bool image);

// The owner-drawn state of an item of a menu bar.
enum TOwnerDrawState : unsigned {
    odSelected = 0x0001,  // its drop-down is open
    odHotLight = 0x0040,  // the pointer is over it
};

class TWOXMenuControl {
public:
    // The six glyphs, in the order of their resource numbers base + 9 down to base + 4.
    enum TGlyph { gTick, gSpecial, gTickHighlighted, gSpecialHighlighted, gRadio, gRadioHighlighted, gNone };

    explicit TWOXMenuControl(int baseResource);
    ~TWOXMenuControl();
    TWOXMenuControl(const TWOXMenuControl&) = delete;
    TWOXMenuControl& operator=(const TWOXMenuControl&) = delete;

    TColor HighlightColor = 0xC0C0C0;  // end of the highlighted item's and the glyph column's gradients
    TColor LineColor = 0x808080;       // start of the highlighted item's gradient; separator lines
    int Direction = -1;                // gradient direction (GradientFill.h)
    int GlyphColumnWidth = 20;
    int ItemHeight = -1;  // the height of the last measured item
    int BaseResource;
    // Resource base + 9, + 8, + 7, + 6, + 5, + 4: the icon of that number, else the bitmap; null
    // when the program has neither.
    std::array<QPixmap, 6> Glyphs;
    std::vector<QPixmap> Images;  // 16 x 16

    // The glyph an item shows when it shows no image, after the fallbacks to the glyphs present.
    TGlyph GlyphOf(const TODMenuItem& item, bool selected) const;

    // The handlers: exceptions inside are logged and swallowed.
    void OnMeasureItem(const QAction* item, const QFontMetrics& metrics, int& width, int& height);
    void OnDrawItem(const QAction* item, QPainter& canvas, const QRect& r, bool selected);
    void OnAdvancedDrawItem(const QAction* item, QPainter& canvas, const QRect& r, unsigned state);

    // The same for an item given by its fields.
    void MeasureItem(const TODMenuItem& item, const QFontMetrics& metrics, int& width, int& height);
    void DrawItem(const TODMenuItem& item, QPainter& canvas, const QRect& r, bool selected);
    void AdvancedDrawItem(const TODMenuItem& item, QPainter& canvas, const QRect& r, unsigned state);

    // Gives the menu (a QMenu or a QMenuBar) the style that draws its hooked items.
    void HookMenu(QWidget* menu);

private:
    void DrawGlyph(const TODMenuItem& item, QPainter& canvas, bool selected, const QRect& r);

    std::unique_ptr<TODMenuStyle> style_;
    std::vector<QPointer<QWidget>> hooked_;  // the menus given the style, handed back at the end
};

// Makes the controller once (a second call does nothing).
void mxODMenusInit(int baseResource);
// Frees the controller; the menus it hooked draw themselves again.
void mxODMenusDone();
// The controller; nullptr before mxODMenusInit and after mxODMenusDone.
TWOXMenuControl* WOXMenuControl();
// Both only when the controller exists.
void SetODMenuParams(TColor highlightColor, TColor lineColor);
void SetODMenuParam2(int direction);
// Hooks each entry: a QMenu or a QMenuBar with all its items and their sub-menus, a QAction with
// its sub-menu's items; null entries and other objects are skipped. Nothing without the
// controller.
void ODMenusHook(std::initializer_list<QObject*> entries);
