/*
 * Measures and paints menu items in the program's own look. Hooking gives a menu a shared proxy
 * style and marks its items; when Qt asks that style for a size or a drawing, it finds the action
 * behind the request and passes marked ones to the controller. The controller copies the action
 * into a plain TODMenuItem, and free functions compute texts and rectangles from that copy. One
 * controller exists at a time, made by mxODMenusInit before anything is hooked. It holds the
 * colours, the glyphs and the last measured item height, which drawing uses to place glyphs.
 */
#include "ui/controls/mxODMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QFontMetrics>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>
#include <exception>
#include <string>

#include "foundation/DebugLog.h"
#include "ui/controls/GradientFill.h"
#include "ui/controls/ProgramGlyphs.h"

namespace {

// A caption that starts with this marker is a title; ODMenuText cuts the marker off before the
// caption is measured or drawn.
const QString kTitlePrefix = QStringLiteral("<convex>");
const QString kEnDash = QString(QChar(0x2013));
// Marks the items whose measuring and drawing the controller does.
constexpr const char* kHookedProperty = "mxODHooked";
constexpr TColor kFrameColor = 0x707070;
// A menu bar item's caption is drawn 7 pixels in; the bar adds that much on either side of the
// measured caption, as the system does for its own bar items.
constexpr int kBarItemPadding = 14;
constexpr int kSeparatorHeight = 8;

// The caption as it is seen: single '&' marks the mnemonic, "&&" is one '&'.
QString WithoutMnemonics(const QString& text) {
    // "&File" gives "File" and "R&&D" gives "R&D". A lone '&' at the very end has nothing to mark
    // and is kept.
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        plain += text[i];
    }
    return plain;
}

void Frame(QPainter& canvas, const QRect& r, TColor color) {
    canvas.setPen(RgbOf(color));
    canvas.setBrush(Qt::NoBrush);
    // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and height,
    // so both are reduced to keep the frame inside the item.
    canvas.drawRect(r.adjusted(0, 0, -1, -1));
}

// Single line, from the rectangle's top, never clipped.
void DrawCaption(QPainter& canvas, const QRect& r, const QString& text, Qt::Alignment alignment) {
    canvas.drawText(
        r, static_cast<int>(alignment | Qt::AlignTop) | Qt::TextSingleLine | Qt::TextShowMnemonic | Qt::TextDontClip,
        text);
}

// A handler runs on the item's fields; what it raises is logged and goes no further.
template <class Handler>
void Guarded(const char* place, const QAction* item, Handler handler) {
    if (!item) return;
    try {
        // The handler gets a fresh copy of the action's fields on each call, so a changed caption
        // or check mark is seen at the next measure or paint.
        handler(ODMenuItemOf(item));
    } catch (const std::exception& e) {
        WriteLog(1, 0, std::string("mxODMenus.TWOXMenuControl.") + place + ": " + e.what(), "error");
    }
}

QAction* ActionAt(const QWidget* widget, const QRect& rect) {
    // The style is told only the widget and a rectangle while drawing, so the action is recognised
    // by its geometry, which must match exactly. Without a match the item is drawn by the
    // application's style.
    if (const auto* menu = qobject_cast<const QMenu*>(widget)) {
        for (QAction* action : menu->actions())
            if (action->isVisible() && menu->actionGeometry(action) == rect) return action;
    } else if (const auto* bar = qobject_cast<const QMenuBar*>(widget)) {
        for (QAction* action : bar->actions())
            if (action->isVisible() && bar->actionGeometry(action) == rect) return action;
    }
    return nullptr;
}

// The item a size is asked for: the style is told its text (before the key name, after a tab).
QAction* ActionOfText(const QWidget* widget, const QString& optionText) {
    if (!widget) return nullptr;
    const QString text = optionText.section(QLatin1Char('\t'), 0, 0);
    // Among visible items with the same caption the first one answers. The texts are compared with
    // their ampersands, as the action holds them.
    for (QAction* action : widget->actions())
        if (!action->isSeparator() && action->isVisible() && action->text() == text) return action;
    return nullptr;
}

bool IsHooked(const QAction* action) { return action && action->property(kHookedProperty).toBool(); }

}  // namespace

// The style of the hooked menus: their hooked items are measured and drawn by the controller,
// everything else as the application's style does it.
class TODMenuStyle : public QProxyStyle {
public:
    explicit TODMenuStyle(TWOXMenuControl& control) : control_(control) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        // The base style's size is worked out first: it is the answer for items that are not
        // hooked, and its height is the starting height for those that are.
        const QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (!item || (type != CT_MenuItem && type != CT_MenuBarItem)) return size;
        // A separator's line lies 4 pixels above its bottom, inside its own row.
        if (item->menuItemType == QStyleOptionMenuItem::Separator)
            return {size.width(), std::max(size.height(), kSeparatorHeight)};
        const QAction* action = ActionOfText(widget, item->text);
        if (!IsHooked(action)) return size;
        const TODMenuItem fields = ODMenuItemOf(action);
        // The width handed in is the bare caption's, without marker and ampersands; MeasureItem
        // adds the glyph column and margins to it.
        int width = item->fontMetrics.horizontalAdvance(WithoutMnemonics(ODMenuText(fields)));
        int height = size.height();
        control_.OnMeasureItem(action, item->fontMetrics, width, height);
        // A bar caption 50 pixels wide gives an item of 64. A drop-down item already has its
        // margins from the controller.
        return {type == CT_MenuBarItem ? width + kBarItemPadding : width, height};
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const QAction* action =
            element == CE_MenuItem || element == CE_MenuBarItem ? ActionAt(widget, option->rect) : nullptr;
        if (!IsHooked(action)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        if (element == CE_MenuItem) {
            control_.OnDrawItem(action, *painter, option->rect, option->state & State_Selected);
            return;
        }
        // A bar item is selected while its drop-down is open, hot while the pointer is over it.
        unsigned state = 0;
        // An open bar item may also carry the selected flag, so the sunken flag is tested first
        // and wins.
        if (option->state & State_Sunken)
            state |= odSelected;
        else if (option->state & State_Selected)
            state |= odHotLight;
        control_.OnDrawItem(action, *painter, option->rect, state & odSelected);
        // This second pass paints over the first one for a hot item and does nothing in the other
        // states.
        control_.OnAdvancedDrawItem(action, *painter, option->rect, state);
    }

private:
    TWOXMenuControl& control_;
};

TODMenuItem ODMenuItemOf(const QAction* action) {
    TODMenuItem item;
    if (!action) return item;
    item.Caption = action->text();
    item.Hint = action->statusTip();
    item.ShortCutText = action->shortcut().toString(QKeySequence::NativeText);
    // A missing property must not read as a real value: the shortcut falls back to 0 and the image
    // index to -1, since 0 is a valid index into the images.
    item.ShortCut = action->property(kShortCutProperty).isValid() ? action->property(kShortCutProperty).toInt() : 0;
    item.ImageIndex =
        action->property(kImageIndexProperty).isValid() ? action->property(kImageIndexProperty).toInt() : -1;
    item.Separator = action->isSeparator();
    item.Enabled = action->isEnabled();
    item.Checked = action->isCheckable() && action->isChecked();
    item.RadioItem = action->actionGroup() && action->actionGroup()->isExclusive();
    // Whether an item is a default item or sits on a menu bar is not known to the action itself;
    // it follows from the widgets that show it. One action shown on a bar and in a menu counts as
    // a bar item in both.
    for (const QObject* shown : action->associatedObjects()) {
        if (const auto* menu = qobject_cast<const QMenu*>(shown); menu && menu->defaultAction() == action)
            item.Default = true;
        if (qobject_cast<const QMenuBar*>(shown)) item.BarItem = true;
    }
    return item;
}

bool IsODMenuTitle(const TODMenuItem& item) { return item.Caption.startsWith(kTitlePrefix); }

bool IsODMenuSeparator(const TODMenuItem& item) {
    // A separator can be a real one or an ordinary item whose whole caption is a hyphen or an en
    // dash.
    return item.Separator || item.Caption == QLatin1String("-") || item.Caption == kEnDash;
}

QString ODMenuText(const TODMenuItem& item) {
    return IsODMenuTitle(item) ? item.Caption.mid(kTitlePrefix.size()) : item.Caption;
}

QString ODMenuShortCutText(const TODMenuItem& item) {
    if (IsODMenuSeparator(item)) return {};
    // The marker value kHintShortCut puts the item's hint in the place of the key name.
    return item.ShortCut == kHintShortCut ? item.Hint : item.ShortCutText;
}

int ODMenuItemWidth(const TODMenuItem& item, int widthIn, int captionWidth, int hintWidth, int glyphColumnWidth) {
    // With an incoming width of 100 and a glyph column of 20 a drop-down item becomes 144 wide; a
    // hint of 40 shown as its shortcut makes it 196. A bar item has no glyph column and keeps its
    // caption's width.
    int width = item.BarItem ? captionWidth : widthIn + glyphColumnWidth + 24;
    if (item.ShortCut == kHintShortCut && hintWidth > 0) width += hintWidth + 12;
    return width;
}

QRect ODMenuTextRect(const QRect& r, int glyphColumnWidth) {
    QRect text = r;
    // Moving the left edge keeps the right one, so the text area shrinks. For an item at x 0 and a
    // column of 20, text starts at x 28.
    text.setLeft(r.left() + glyphColumnWidth + 8);
    text.setTop(r.top() + 2);
    return text;
}

QRect ODMenuShortCutRect(const QRect& r, int glyphColumnWidth) {
    // Shortcut text is aligned right, so only the right edge moves, 16 pixels in from the item's
    // edge.
    return ODMenuTextRect(r, glyphColumnWidth).adjusted(0, 0, -16, 0);
}

QLine ODMenuSeparatorLine(const QRect& r, int glyphColumnWidth) {
    // For an item at the origin, 200 wide and 8 high, with a column of 20, the line runs from x 24
    // to 196 at y 4.
    const int y = r.top() + r.height() - 4;
    // The line stops before its end point, as a line to (right - 3) does.
    return {ODMenuTextRect(r, glyphColumnWidth).left() - 4, y, r.left() + r.width() - 4, y};
}

QPoint ODMenuGlyphPos(const QRect& r, int glyphColumnWidth, const QSize& size, int itemHeight, bool image) {
    // Before any item was measured the glyph is centred in its own item, not at the menu's top.
    const int height = itemHeight < 0 ? r.height() : itemHeight;
    // The glyph is centred with a margin of 2 on each side. In a column of 20 a glyph 12 wide
    // lands at x 4; in a height of 20 one 12 high lands at y 3, while an image of that size lands
    // at y 4.
    const int x = r.left() + 2 + (glyphColumnWidth - (size.width() + 4)) / 2;
    const int y = r.top() + (image ? 0 : -1) + (height - size.height()) / 2;
    return {x, y};
}

TWOXMenuControl::TWOXMenuControl(int baseResource)
    : BaseResource(baseResource), style_(std::make_unique<TODMenuStyle>(*this)) {
    for (std::size_t i = 0; i < Glyphs.size(); ++i) {
        // The numbers run down while the slots run up: with a base of 100, slot 0 takes picture
        // 109 and slot 1 takes 108. The order of TGlyph therefore decides which picture each mark
        // gets.
        const int number = baseResource + 9 - static_cast<int>(i);
        Glyphs[i] = ProgramIcon(number);
        // An icon is preferred and a bitmap of the same number is the second choice. A slot may
        // stay empty; GlyphOf passes over those.
        if (Glyphs[i].isNull()) Glyphs[i] = ProgramBitmap(number);
    }
}

// Widgets do not own the style set on them, so menus still using it are put back on the default
// style before it is destroyed with the controller. Menus already deleted read as null here.
TWOXMenuControl::~TWOXMenuControl() {
    for (const QPointer<QWidget>& menu : hooked_)
        if (menu && menu->style() == style_.get()) menu->setStyle(nullptr);
}

TWOXMenuControl::TGlyph TWOXMenuControl::GlyphOf(const TODMenuItem& item, bool selected) const {
    const auto present = [this](TGlyph glyph) { return !Glyphs[glyph].isNull(); };
    // Takes the highlighted picture when the item is selected and that picture exists, otherwise
    // the first plain one that exists, so a missing picture falls back step by step to no glyph at
    // all.
    const auto pick = [&](TGlyph highlighted, std::initializer_list<TGlyph> plain) {
        if (selected && present(highlighted)) return highlighted;
        for (TGlyph glyph : plain)
            if (present(glyph)) return glyph;
        return gNone;
    };
    // Tested before the plain check mark, because a checked radio item satisfies both conditions.
    // It falls back to the tick when there is no radio picture.
    if (item.Checked && item.RadioItem) return pick(gRadioHighlighted, {gRadio, gTick});
    if (item.Checked) return pick(gTickHighlighted, {gTick});
    if (item.ImageIndex == kSpecialImageIndex) return pick(gSpecialHighlighted, {gSpecial});
    return gNone;
}

void TWOXMenuControl::OnMeasureItem(const QAction* item, const QFontMetrics& metrics, int& width, int& height) {
    // Width and height are references into the caller's variables; if measuring throws, they keep
    // the values they had at that moment.
    Guarded("OnMeasureItem", item, [&](const TODMenuItem& fields) { MeasureItem(fields, metrics, width, height); });
}

void TWOXMenuControl::OnDrawItem(const QAction* item, QPainter& canvas, const QRect& r, bool selected) {
    Guarded("OnDrawItem", item, [&](const TODMenuItem& fields) { DrawItem(fields, canvas, r, selected); });
}

void TWOXMenuControl::OnAdvancedDrawItem(const QAction* item, QPainter& canvas, const QRect& r, unsigned state) {
    Guarded("OnAdvancedDrawItem", item, [&](const TODMenuItem& fields) { AdvancedDrawItem(fields, canvas, r, state); });
}

void TWOXMenuControl::MeasureItem(const TODMenuItem& item, const QFontMetrics& metrics, int& width, int& height) {
    const int captionWidth = metrics.horizontalAdvance(WithoutMnemonics(ODMenuText(item)));
    // The hint is measured for any item that has one, but ODMenuItemWidth adds it only when it
    // stands in for the shortcut.
    const int hintWidth = item.Hint.isEmpty() ? 0 : metrics.horizontalAdvance(item.Hint);
    width = ODMenuItemWidth(item, width, captionWidth, hintWidth, GlyphColumnWidth);
    // A separator is lower than the items whose glyphs the height centres.
    if (!IsODMenuSeparator(item)) ItemHeight = height;
}

void TWOXMenuControl::DrawItem(const TODMenuItem& item, QPainter& canvas, const QRect& r, bool selected) {
    // The painter is shared with the style and the items drawn after this one, so pen, font and
    // brush are put back before each return.
    canvas.save();
    const QPalette palette = DevicePalette(canvas);
    const QString text = ODMenuText(item);
    if (item.BarItem) {
        if (selected) {
            canvas.fillRect(r, Qt::white);
            Frame(canvas, r, kFrameColor);
        } else {
            canvas.fillRect(r, ResolveColor(clBtnFace, palette));
        }
        canvas.setPen(ResolveColor(clMenuText, palette));
        DrawCaption(canvas, r.translated(7, 2), text, Qt::AlignLeft);
        canvas.restore();
        return;
    }
    const bool title = IsODMenuTitle(item);
    const QColor textColor = selected ? QColor(Qt::white) : ResolveColor(clWindowText, palette);
    QFont font = canvas.font();
    if (item.Default) font.setBold(true);

    const QRect column(r.left(), r.top(), GlyphColumnWidth, r.height());
    // Background, glyph, frame and text are painted in that order. A selected item's gradient
    // covers the whole row, the glyph column included, so the glyph has to come after it.
    GradientFillRect(canvas, column, clWhite, HighlightColor, Direction);
    // A title keeps the plain background and gets no frame even when selected, so it does not look
    // like something to choose.
    if (!selected || title)
        GradientFillRect(canvas, r.adjusted(GlyphColumnWidth, 0, 0, 0), clBtnFace, clWhite, Direction);
    else
        GradientFillRect(canvas, r, LineColor, HighlightColor, Direction);
    DrawGlyph(item, canvas, selected, r);
    if (selected && !title) Frame(canvas, r, kFrameColor);

    const QRect textRect = ODMenuTextRect(r, GlyphColumnWidth);
    // Separators leave here, after the background is painted, so the glyph column runs unbroken
    // down the menu.
    if (IsODMenuSeparator(item)) {
        canvas.setPen(ResolveColor(LineColor, palette));
        canvas.drawLine(ODMenuSeparatorLine(r, GlyphColumnWidth));
        canvas.restore();
        return;
    }
    if (title) {
        font.setBold(true);
        canvas.setFont(font);
        canvas.setPen(ResolveColor(clBtnHighlight, palette));
        // A title is drawn twice in bold: first in the light colour, then in the main colour 4
        // pixels to the left and 1 down, which gives it a raised look.
        DrawCaption(canvas, textRect, text, Qt::AlignLeft);
        canvas.setPen(item.Enabled ? RgbOf(clNavy) : ResolveColor(clBtnShadow, palette));
        DrawCaption(canvas, textRect.translated(-4, 1), text, Qt::AlignLeft);
    } else if (!item.Enabled) {
        canvas.setFont(font);
        const QColor light = ResolveColor(clBtnHighlight, palette);
        const QColor shadow = ResolveColor(clBtnShadow, palette);
        if (!selected) {
            canvas.setPen(light);
            // The light copy one pixel down and right, under the grey one, gives the engraved look
            // of a disabled item. It is left out on a selected row.
            DrawCaption(canvas, textRect.translated(1, 1), text, Qt::AlignLeft);
        }
        // Grey on the highlight would vanish where the system highlights in grey.
        canvas.setPen(selected && ResolveColor(clHighlight, palette) == shadow ? light : shadow);
        DrawCaption(canvas, textRect, text, Qt::AlignLeft);
    } else {
        canvas.setFont(font);
        canvas.setPen(textColor);
        DrawCaption(canvas, textRect, text, Qt::AlignLeft);
    }
    const QString shortCut = ODMenuShortCutText(item);
    // The pen and font are those the caption was drawn with, so a disabled item's shortcut is grey
    // as well.
    if (!shortCut.isEmpty()) DrawCaption(canvas, ODMenuShortCutRect(r, GlyphColumnWidth), shortCut, Qt::AlignRight);
    canvas.restore();
}

void TWOXMenuControl::AdvancedDrawItem(const TODMenuItem& item, QPainter& canvas, const QRect& r, unsigned state) {
    // Open and idle bar items were finished by DrawItem; only the hot one is painted again, with
    // its caption at the same offset so that the text does not jump.
    if (!(state & odHotLight)) return;
    canvas.save();
    canvas.fillRect(r, Qt::white);
    Frame(canvas, r, kFrameColor);
    canvas.setPen(ResolveColor(clMenuText, DevicePalette(canvas)));
    DrawCaption(canvas, r.translated(7, 2), ODMenuText(item), Qt::AlignLeft);
    canvas.restore();
}

void TWOXMenuControl::DrawGlyph(const TODMenuItem& item, QPainter& canvas, bool selected, const QRect& r) {
    // An image whose index lies inside the list takes the place of tick, radio and special marks.
    // An index outside it falls through to GlyphOf.
    if (item.ImageIndex >= 0 && item.ImageIndex < static_cast<int>(Images.size())) {
        QPixmap image = Images[static_cast<std::size_t>(item.ImageIndex)];
        // QIcon derives the greyed picture from the normal one, so no separate disabled images are
        // needed.
        if (!item.Enabled) image = QIcon(image).pixmap(image.size(), QIcon::Disabled);
        canvas.drawPixmap(ODMenuGlyphPos(r, GlyphColumnWidth, image.size(), ItemHeight, true), image);
        return;
    }
    const TGlyph glyph = GlyphOf(item, selected);
    if (glyph == gNone) return;
    const QPixmap& picture = Glyphs[glyph];
    canvas.drawPixmap(ODMenuGlyphPos(r, GlyphColumnWidth, picture.size(), ItemHeight, false), picture);
}

void TWOXMenuControl::HookMenu(QWidget* menu) {
    if (!menu) return;
    if (menu->style() != style_.get()) {
        menu->setStyle(style_.get());
        // Recorded only when the style is newly set, so hooking a menu again does not list it
        // twice. The list lets the destructor take the style off.
        hooked_.emplace_back(menu);
    }
}

namespace {

std::unique_ptr<TWOXMenuControl>& Controller() {
    static std::unique_ptr<TWOXMenuControl> controller;
    return controller;
}

// Declared ahead because the two functions call each other: a menu hooks its items, and an item
// hooks its sub-menu.
void HookAction(TWOXMenuControl& control, QAction* action);

// The menu takes the style; each of its items is hooked.
void HookMenuItems(TWOXMenuControl& control, QWidget* menu) {
    control.HookMenu(menu);
    // Only the items present now are marked. Those added later are drawn by the application's
    // style until the menu that holds them is hooked again.
    for (QAction* action : menu->actions()) HookAction(control, action);
}

void HookAction(TWOXMenuControl& control, QAction* action) {
    if (IsHooked(action)) return;  // a menu shown from two places is hooked once
    // Marked before the sub-menu is entered, so a chain of menus that leads back to this action
    // ends at the check above.
    action->setProperty(kHookedProperty, true);
    // The menus and bars showing the action need the style too, or the mark would have no effect.
    // Their other items stay unmarked and keep the ordinary look.
    for (QObject* shown : action->associatedObjects())
        if (auto* widget = qobject_cast<QWidget*>(shown);
            widget && (qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget)))
            control.HookMenu(widget);
    if (QMenu* sub = action->menu()) HookMenuItems(control, sub);
}

}  // namespace

void mxODMenusInit(int baseResource) {
    // A second call changes nothing, even with another base number; mxODMenusDone has to come
    // first for new glyphs to be loaded.
    if (!Controller()) Controller() = std::make_unique<TWOXMenuControl>(baseResource);
}

void mxODMenusDone() { Controller().reset(); }

TWOXMenuControl* WOXMenuControl() { return Controller().get(); }

void SetODMenuParams(TColor highlightColor, TColor lineColor) {
    // Before mxODMenusInit the colours are dropped, not remembered, so they must be set after it.
    // Menus pick them up at their next paint.
    if (TWOXMenuControl* control = WOXMenuControl()) {
        control->HighlightColor = highlightColor;
        control->LineColor = lineColor;
    }
}

void SetODMenuParam2(int direction) {
    if (TWOXMenuControl* control = WOXMenuControl()) control->Direction = direction;
}

void ODMenusHook(std::initializer_list<QObject*> entries) {
    TWOXMenuControl* control = WOXMenuControl();
    // Without a controller there is no style to set, and the entries stay unmarked, so they can
    // still be hooked later.
    if (!control) return;
    for (QObject* entry : entries) {
        // Menus and bars bring all their items, an action only itself and its sub-menu. Null
        // entries and objects of other kinds match neither test and are skipped.
        if (qobject_cast<QMenu*>(entry) || qobject_cast<QMenuBar*>(entry))
            HookMenuItems(*control, static_cast<QWidget*>(entry));
        else if (auto* action = qobject_cast<QAction*>(entry))
            HookAction(*control, action);
    }
}
