/*
 * Tests owner-drawn menus from their plain rules up to a painted QMenu. The conventions for
 * captions, widths and positions are checked first on a bare TODMenuItem. ODMenuItemOf then fills
 * such an item from a QAction, and a TWOXMenuControl picks its glyph, measures it and paints it
 * into an image whose pixels are counted. The last test joins the parts through the one global
 * controller: mxODMenusInit makes it, ODMenusHook gives menus its style and mxODMenusDone undoes
 * both, so hooking has an effect only between the two.
 */
#include "ui/controls/mxODMenus.h"

#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyleOptionMenuItem>

#include <cstdlib>

namespace {

class ODMenus : public uitest::WidgetTest {
protected:
    // The controller is global and TearDown runs even after a failed ASSERT, so the next test
    // still starts without one. Most tests never make a controller, and the call must accept that.
    void TearDown() override { mxODMenusDone(); }
};

TODMenuItem Item(const QString& caption) {
    TODMenuItem item;
    item.Caption = caption;
    return item;
}

// The first three fields go into the item; the other four are the results expected of it.
struct ConventionCase {
    QString caption;
    bool separatorAction;
    int shortCut;
    bool title, separator;
    QString text, shortCutText;
};

TEST(ODMenuConventions, CaptionsMakeTitlesAndSeparators) {
    // A title needs <convex> at the very start, and the mark is cut from its text. A separator is
    // a single hyphen or en dash, or any item flagged as one, and it shows no shortcut text even
    // with kHintShortCut. Two hyphens are an ordinary caption.
    const ConventionCase cases[] = {
        {"<convex>Инструменты", false, 0, true, false, "Инструменты", "F5"},
        {"<convex>", false, 0, true, false, "", "F5"},
        {"Заявка <convex>", false, 0, false, false, "Заявка <convex>", "F5"},
        {"-", false, 0, false, true, "-", ""},
        {QString(QChar(0x2013)), false, kHintShortCut, false, true, QString(QChar(0x2013)), ""},
        {"--", false, 0, false, false, "--", "F5"},
        {"", true, 0, false, true, "", ""},
        {"Сделки", false, kHintShortCut, false, false, "Сделки", "Подсказка"},
        {"Сделки", false, 0xFFFE, false, false, "Сделки", "F5"},
    };
    for (const ConventionCase& c : cases) {
        TODMenuItem item = Item(c.caption);
        item.Separator = c.separatorAction;
        item.ShortCut = c.shortCut;
        // Hint and ShortCutText are both set in every row, so the result shows which was chosen:
        // the hint for kHintShortCut, otherwise "F5", and 0xFFFE counts as otherwise.
        item.Hint = "Подсказка";
        item.ShortCutText = "F5";
        SCOPED_TRACE(c.caption.toStdString());
        EXPECT_EQ(IsODMenuTitle(item), c.title);
        EXPECT_EQ(IsODMenuSeparator(item), c.separator);
        EXPECT_EQ(ODMenuText(item), c.text);
        EXPECT_EQ(ODMenuShortCutText(item), c.shortCutText);
    }
}

// Inputs first; expected is the full item width in pixels.
struct WidthCase {
    bool barItem;
    int shortCut;
    int hintWidth;
    int expected;
};

// A menu item takes widthIn + glyph column + 24, here 50 + 20 + 24 = 94, while a menu bar item
// takes its caption alone, 40. With kHintShortCut a hint wider than 0 adds its width and 12: 94 +
// 30 + 12 = 136, or 40 + 30 + 12 = 82. Widths of 0 and -3 add nothing.
TEST(ODMenuConventions, MeasuredWidths) {
    // widthIn 50, caption 40, glyph column 20.
    const WidthCase cases[] = {
        {false, 0, 30, 94}, {false, kHintShortCut, 30, 136}, {false, kHintShortCut, 0, 94},
        {true, 0, 30, 40},  {true, kHintShortCut, 30, 82},   {false, kHintShortCut, -3, 94},
    };
    for (const WidthCase& c : cases) {
        TODMenuItem item = Item("Окна");
        item.BarItem = c.barItem;
        item.ShortCut = c.shortCut;
        EXPECT_EQ(ODMenuItemWidth(item, 50, 40, c.hintWidth, 20), c.expected)
            << c.barItem << " " << c.shortCut << " " << c.hintWidth;
    }
}

TEST(ODMenuConventions, Geometry) {
    const QRect r(10, 100, 200, 22);  // right edge 210, bottom edge 122, outside the rectangle
    // A QRect made of two points includes the second, hence 209 and 121 for the edges 210 and 122.
    // The text starts at 10 + 20 + 8 = 38, and the shortcut column ends 16 pixels before the text
    // does, at 193.
    EXPECT_EQ(ODMenuTextRect(r, 20), QRect(QPoint(38, 102), QPoint(209, 121)));
    EXPECT_EQ(ODMenuShortCutRect(r, 20), QRect(QPoint(38, 102), QPoint(193, 121)));
    // From 10 + 20 + 4 = 34 to 210 - 4 = 206, at height 122 - 4 = 118.
    EXPECT_EQ(ODMenuSeparatorLine(r, 20), QLine(34, 118, 206, 118));

    struct GlyphCase {
        QSize size;
        int itemHeight;
        bool image;
        QPoint expected;
    };
    // Glyphs are centred in the 20-pixel column, so x is 10 + (20 - 16) / 2 = 12, and a 30-pixel
    // glyph sticks out to 5. An image gets y = 100 + (22 - 16) / 2 = 103, other glyphs lie one
    // pixel higher. A height of -1 gives the same as the rectangle's own 22, but 0 is used as it
    // is: 100 - 8 = 92.
    const GlyphCase cases[] = {
        {{16, 16}, 22, false, {12, 102}}, {{16, 16}, 22, true, {12, 103}},  {{15, 13}, 22, false, {12, 103}},
        {{30, 30}, 20, false, {5, 94}},   {{16, 16}, -1, false, {12, 102}}, {{16, 16}, 0, true, {12, 92}},
    };
    for (const GlyphCase& c : cases)
        EXPECT_EQ(ODMenuGlyphPos(QRect(10, 100, 200, 22), 20, c.size, c.itemHeight, c.image), c.expected)
            << c.size.width() << "x" << c.size.height() << " in " << c.itemHeight;
}

TEST_F(ODMenus, ActionsCarryTheItemFields) {
    QMenu menu;
    QAction* plain = menu.addAction(QStringLiteral("Котировки"));
    QAction* checked = menu.addAction(QStringLiteral("Сделки"));
    checked->setCheckable(true);
    checked->setChecked(true);
    // A new group is exclusive, and that is what makes its checkable action a radio item.
    QActionGroup group(&menu);
    QAction* radio = menu.addAction(QStringLiteral("Все"));
    radio->setCheckable(true);
    group.addAction(radio);
    QAction* def = menu.addAction(QStringLiteral("Открыть"));
    menu.setDefaultAction(def);
    def->setEnabled(false);
    // The image index and the special shortcut have no counterpart in QAction, so they travel as
    // dynamic properties; without the property the index reads as -1.
    def->setProperty(kImageIndexProperty, kSpecialImageIndex);
    def->setProperty(kShortCutProperty, kHintShortCut);
    // The status tip becomes the item's Hint.
    def->setStatusTip(QStringLiteral("Открыть окно"));
    def->setShortcut(QKeySequence(Qt::Key_F9));
    QMenuBar bar;
    QAction* top = bar.addAction(QStringLiteral("Окна"));

    const TODMenuItem p = ODMenuItemOf(plain);
    EXPECT_FALSE(p.Checked || p.RadioItem || p.Default || p.BarItem || p.Separator);
    EXPECT_EQ(p.ImageIndex, -1);
    EXPECT_TRUE(p.Enabled);
    EXPECT_TRUE(ODMenuItemOf(checked).Checked);
    EXPECT_FALSE(ODMenuItemOf(radio).Checked);
    EXPECT_TRUE(ODMenuItemOf(radio).RadioItem);
    // The same action stops being a radio item at once, so its fields are read afresh on each
    // call.
    group.setExclusive(false);
    EXPECT_FALSE(ODMenuItemOf(radio).RadioItem);
    const TODMenuItem d = ODMenuItemOf(def);
    EXPECT_TRUE(d.Default);
    EXPECT_FALSE(d.Enabled);
    EXPECT_EQ(d.ImageIndex, kSpecialImageIndex);
    EXPECT_EQ(d.ShortCut, kHintShortCut);
    EXPECT_EQ(d.Hint, QStringLiteral("Открыть окно"));
    EXPECT_EQ(d.ShortCutText, QStringLiteral("F9"));
    EXPECT_TRUE(ODMenuItemOf(top).BarItem);
    EXPECT_TRUE(ODMenuItemOf(menu.addSeparator()).Separator);
}

// The glyphs in missing are set to null pixmaps before the choice is made.
struct GlyphChoice {
    const char* what;
    bool checked, radio;
    int imageIndex;
    bool selected;
    std::vector<TWOXMenuControl::TGlyph> missing;
    TWOXMenuControl::TGlyph expected;
};

TEST_F(ODMenus, GlyphsFallBackToThoseThatExist) {
    using G = TWOXMenuControl;
    // Checked comes before special, and a radio item shows a glyph only when checked. A missing
    // highlighted glyph gives way to the plain one. Without either radio glyph the choice is the
    // plain tick, even for a selected item whose highlighted tick exists. With nothing left the
    // result is gNone.
    const GlyphChoice cases[] = {
        {"tick", true, false, -1, false, {}, G::gTick},
        {"tick, highlighted missing", true, false, -1, true, {G::gTickHighlighted}, G::gTick},
        {"highlighted tick", true, false, -1, true, {}, G::gTickHighlighted},
        {"no tick at all", true, false, -1, false, {G::gTick}, G::gNone},
        {"radio", true, true, -1, false, {}, G::gRadio},
        {"highlighted radio", true, true, -1, true, {}, G::gRadioHighlighted},
        {"radio without radio glyphs", true, true, -1, true, {G::gRadio, G::gRadioHighlighted}, G::gTick},
        {"radio, highlighted missing", true, true, -1, true, {G::gRadioHighlighted}, G::gRadio},
        {"unchecked radio", false, true, -1, false, {}, G::gNone},
        {"special", false, false, kSpecialImageIndex, false, {}, G::gSpecial},
        {"highlighted special", false, false, kSpecialImageIndex, true, {}, G::gSpecialHighlighted},
        {"special, highlighted missing", false, false, kSpecialImageIndex, true, {G::gSpecialHighlighted}, G::gSpecial},
        {"checked special", true, false, kSpecialImageIndex, false, {}, G::gTick},
        {"plain", false, false, 3, true, {}, G::gNone},
    };
    TWOXMenuControl control(9990);
    QPixmap stand(16, 16);
    stand.fill(Qt::red);
    for (const GlyphChoice& c : cases) {
        // Filled again for each row, as the row before may have taken glyphs away.
        control.Glyphs.fill(stand);
        for (G::TGlyph glyph : c.missing) control.Glyphs[glyph] = QPixmap();
        TODMenuItem item = Item("Пункт");
        item.Checked = c.checked;
        item.RadioItem = c.radio;
        item.ImageIndex = c.imageIndex;
        EXPECT_EQ(control.GlyphOf(item, c.selected), c.expected) << c.what;
    }
}

TEST_F(ODMenus, TheProgramGivesTickSpecialAndRadioGlyphs) {
    const TWOXMenuControl control(9990);
    EXPECT_FALSE(control.Glyphs[TWOXMenuControl::gTick].isNull());
    EXPECT_FALSE(control.Glyphs[TWOXMenuControl::gSpecial].isNull());
    EXPECT_FALSE(control.Glyphs[TWOXMenuControl::gRadio].isNull());
    // No highlighted glyphs come with the program, so selected items fall back to the plain ones.
    EXPECT_TRUE(control.Glyphs[TWOXMenuControl::gTickHighlighted].isNull());
    EXPECT_TRUE(control.Glyphs[TWOXMenuControl::gSpecialHighlighted].isNull());
    EXPECT_TRUE(control.Glyphs[TWOXMenuControl::gRadioHighlighted].isNull());
    // Checked radio item without the radio glyph: the tick.
    TWOXMenuControl other(9990);
    other.Glyphs[TWOXMenuControl::gRadio] = QPixmap();
    TODMenuItem item = Item("Все");
    item.Checked = item.RadioItem = true;
    EXPECT_EQ(other.GlyphOf(item, true), TWOXMenuControl::gTick);
}

// The application's palette with distinct light and shadow colours while it lives.
class ScopedPalette {
public:
    // Pure green and red can be counted exactly and told apart from the black background.
    ScopedPalette() : saved_(QApplication::palette()) {
        QPalette palette = saved_;
        palette.setColor(QPalette::Light, QColor(0, 255, 0));
        palette.setColor(QPalette::Dark, QColor(255, 0, 0));
        QApplication::setPalette(palette);
    }
    // The palette belongs to the whole application, so later tests would be drawn in these colours
    // without this.
    ~ScopedPalette() { QApplication::setPalette(saved_); }

private:
    QPalette saved_;
};

// Paints one item into a 160 x 22 row on black and returns the picture, so no window is needed to
// check the pixels.
QImage Drawn(TWOXMenuControl& control, const TODMenuItem& item, bool selected) {
    QImage image(160, 22, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setStyleStrategy(QFont::NoAntialias);  // text pixels in exactly the pen's colour
    painter.setFont(font);
    control.DrawItem(item, painter, image.rect(), selected);
    return image;
}

// Counts the pixels of exactly this colour; a null rectangle means the whole image. The rectangle
// is not clipped, so it must lie inside the image. right() and bottom() are the last pixels within
// it, hence the <= in the loops.
int Count(const QImage& image, const QColor& colour, QRect within = {}) {
    if (within.isNull()) within = image.rect();
    int n = 0;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x) n += image.pixelColor(x, y) == colour;
    return n;
}

TEST_F(ODMenus, ASeparatorDrawsOnlyItsLine) {
    TWOXMenuControl control(9990);
    for (const QString& caption : {QStringLiteral("-"), QString(QChar(0x2013))}) {
        TODMenuItem item = Item(caption);
        // Given a hint on purpose that a normal item would draw; the comparison below fails if any
        // of it shows.
        item.ShortCut = kHintShortCut;
        item.Hint = QStringLiteral("Подсказка");
        const QImage separator = Drawn(control, item, false);
        // Drawn over its own background: only the line differs from an empty caption.
        QImage line(160, 22, QImage::Format_RGB32);
        line.fill(Qt::black);
        {
            // The painter lives in its own block, so that it has finished with line before the
            // images are compared.
            QPainter p(&line);
            control.DrawItem(Item(""), p, line.rect(), false);
            p.setPen(RgbOf(control.LineColor));
            p.drawLine(ODMenuSeparatorLine(line.rect(), 20));
        }
        EXPECT_EQ(separator, line) << caption.toStdString();
        // The line runs from 20 + 4 = 24 to 160 - 4 = 156, both included, which makes 133 pixels
        // at height 22 - 4 = 18.
        EXPECT_EQ(Count(separator, RgbOf(control.LineColor), QRect(24, 18, 133, 1)), 133);
    }
}

TEST_F(ODMenus, ADisabledItemIsEmbossedUnlessSelected) {
    const ScopedPalette palette;
    // These must match the Light and Dark colours that ScopedPalette sets.
    const QColor light(0, 255, 0), shadow(255, 0, 0);
    TWOXMenuControl control(9990);
    TODMenuItem item = Item("Журнал");
    item.Enabled = false;
    const QImage unselected = Drawn(control, item, false);
    // Text starts at 20 + 8 = 28, so this leaves out the glyph column and takes the remaining 132
    // pixels.
    const QRect text(28, 0, 132, 22);
    EXPECT_GT(Count(unselected, shadow, text), 0);
    EXPECT_GT(Count(unselected, light, text), 0);
    // The light copy lies one pixel down and right of the grey one, which covers it where they meet.
    for (int y = 1; y < 22; ++y)
        for (int x = 29; x < 160; ++x)
            if (unselected.pixelColor(x, y) == light) {
                // Holds pixel by pixel only because Drawn turns antialiasing off. The loops start
                // at 1 and 29 so that the neighbour up and left stays inside the text area.
                EXPECT_EQ(unselected.pixelColor(x - 1, y - 1), shadow) << x << "," << y;
            }
    const QImage selected = Drawn(control, item, true);
    EXPECT_GT(Count(selected, shadow, text), 0);
    // On a selected row the disabled text is drawn once, without the light copy.
    EXPECT_EQ(Count(selected, light, text), 0);
}

TEST_F(ODMenus, ATitleIsEmbossedInNavy) {
    const ScopedPalette palette;
    TWOXMenuControl control(9990);
    // Drawn as selected, so that the missing frame colour below shows that selection does not
    // frame a title.
    const QImage title = Drawn(control, Item("<convex>Инструменты"), true);
    EXPECT_GT(Count(title, RgbOf(clNavy)), 0);
    EXPECT_GT(Count(title, QColor(0, 255, 0)), 0);
    EXPECT_EQ(Count(title, QColor(0x70, 0x70, 0x70)), 0);  // a title is never framed
    TODMenuItem disabled = Item("<convex>Инструменты");
    disabled.Enabled = false;
    EXPECT_EQ(Count(Drawn(control, disabled, false), RgbOf(clNavy)), 0);
}

TEST_F(ODMenus, ASelectedItemIsFramedOverItsGradient) {
    TWOXMenuControl control(9990);
    control.LineColor = 0x5050A0;
    control.HighlightColor = 0xB8B8DC;
    const QImage image = Drawn(control, Item("Котировки"), true);
    const QColor frame(0x70, 0x70, 0x70);
    EXPECT_EQ(image.pixelColor(0, 0), frame);
    // 159 and 21 are the last column and row of the 160 x 22 image, so the frame reaches both
    // opposite corners.
    EXPECT_EQ(image.pixelColor(159, 21), frame);
    // Direction -1 runs from the highlight colour on the left to the line colour on the right.
    const auto near = [](const QColor& a, const QColor& b) {
        // Allows 2 steps per channel, as the colour may already have moved a little from its end
        // value at the pixels sampled.
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    // Columns 1 and 158 are the first inside the frame on either side.
    EXPECT_TRUE(near(image.pixelColor(1, 10), RgbOf(0xB8B8DC)));
    EXPECT_TRUE(near(image.pixelColor(158, 10), RgbOf(0x5050A0)));
    EXPECT_GT(Count(image, Qt::white, QRect(28, 0, 100, 22)), 0);  // white text
}

TEST_F(ODMenus, HintShortCutIsShownRightAligned) {
    TWOXMenuControl control(9990);
    TODMenuItem item = Item("Сделки");
    item.ShortCut = kHintShortCut;
    item.Hint = QStringLiteral("Ж");
    const QImage image = Drawn(control, item, true);
    // White text in the shortcut column, ending before its right edge (16 pixels in).
    EXPECT_GT(Count(image, Qt::white, QRect(120, 0, 24, 22)), 0);
    // Columns 145 to 158 and rows 1 to 20 keep clear of the frame; the shortcut text ends by
    // column 143, which is 159 - 16.
    EXPECT_EQ(Count(image, Qt::white, QRect(145, 1, 14, 20)), 0);

    QFontMetrics metrics(QApplication::font());
    int width = 50, height = 21;
    // Width and height go in as the proposed size and width comes back changed. The caption's own
    // width is not added to the 50; the rest is the sum from MeasuredWidths.
    control.MeasureItem(item, metrics, width, height);
    EXPECT_EQ(width, 50 + 20 + 24 + metrics.horizontalAdvance(QStringLiteral("Ж")) + 12);
    EXPECT_EQ(control.ItemHeight, 21);
    TODMenuItem separator = Item("-");
    height = 7;
    control.MeasureItem(separator, metrics, width, height);
    // A separator's height of 7 does not replace the 21 remembered from the ordinary item.
    EXPECT_EQ(control.ItemHeight, 21);
}

TEST_F(ODMenus, HookedMenusMeasureAndDrawThroughTheController) {
    EXPECT_EQ(WOXMenuControl(), nullptr);
    QMenu menu;
    // Hooking before mxODMenusInit is allowed but leaves the menu with the application's style.
    ODMenusHook({&menu});  // no controller: nothing
    EXPECT_EQ(menu.style(), QApplication::style());

    mxODMenusInit(9990);
    TWOXMenuControl* control = WOXMenuControl();
    ASSERT_NE(control, nullptr);
    // A second init keeps the controller already there, so pointers to it stay good.
    mxODMenusInit(1);
    EXPECT_EQ(WOXMenuControl(), control);
    SetODMenuParams(0xB8B8DC, 0x5050A0);
    SetODMenuParam2(2);
    EXPECT_EQ(control->HighlightColor, 0xB8B8DC);
    EXPECT_EQ(control->LineColor, 0x5050A0);
    EXPECT_EQ(control->Direction, 2);

    QAction* item = menu.addAction(QStringLiteral("Котировки"));
    item->setProperty(kShortCutProperty, kHintShortCut);
    item->setStatusTip(QStringLiteral("Окно котировок"));
    QMenu* sub = menu.addMenu(QStringLiteral("Окна"));
    sub->addAction(QStringLiteral("Сделки"));
    QAction* separator = menu.insertSeparator(sub->menuAction());
    QMenuBar bar;
    QAction* top = bar.addAction(QStringLiteral("Файл"));
    // The list may hold null and objects that are not menus. The submenu is not listed, yet it
    // gets the style through its parent menu.
    ODMenusHook({&menu, nullptr, &bar, control ? static_cast<QObject*>(item) : nullptr});
    EXPECT_NE(menu.style(), QApplication::style());
    EXPECT_EQ(sub->style(), menu.style());
    EXPECT_EQ(bar.style(), menu.style());

    QStyleOptionMenuItem option;
    option.initFrom(&menu);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.text = item->text();
    option.fontMetrics = menu.fontMetrics();
    // Asks the style for a size the way a QMenu does when it lays out its items.
    const QSize size = menu.style()->sizeFromContents(QStyle::CT_MenuItem, &option, QSize(10, 10), &menu);
    const QFontMetrics& fm = option.fontMetrics;
    // The same sum as in MeasuredWidths, starting from the caption's width; the 10 x 10 passed in
    // does not count towards it.
    EXPECT_EQ(size.width(),
              fm.horizontalAdvance(item->text()) + 20 + 24 + fm.horizontalAdvance(item->statusTip()) + 12);
    EXPECT_EQ(control->ItemHeight, size.height());
    option.text = top->text();
    const QSize barSize = bar.style()->sizeFromContents(QStyle::CT_MenuBarItem, &option, QSize(10, 10), &bar);
    // A menu bar item has no glyph column: just its caption and 14 pixels.
    EXPECT_EQ(barSize.width(), fm.horizontalAdvance(top->text()) + 14);

    // The menu paints its items through the controller: the glyph column's gradient shows.
    menu.setActiveAction(item);
    // grab() renders the menu without showing it. The active item is drawn as selected, so its
    // corner has the frame colour.
    const QImage shot = menu.grab().toImage();
    const QRect first = menu.actionGeometry(item);
    EXPECT_EQ(shot.pixelColor(first.topLeft()), QColor(0x70, 0x70, 0x70));

    // A separator of the menu draws its line.
    const QImage lined = menu.grab().toImage();
    const QRect line = menu.actionGeometry(separator);
    // bottom() is the last row inside, so 3 above it is the bottom edge less 4, the height that
    // ODMenuSeparatorLine gives.
    EXPECT_EQ(lined.pixelColor(line.center().x(), line.bottom() - 3), RgbOf(0x5050A0))
        << line.x() << "," << line.y() << " " << line.width() << "x" << line.height();

    // Ends the controller while the menus still exist, so that their style can be put back;
    // control is not used after this.
    mxODMenusDone();
    EXPECT_EQ(WOXMenuControl(), nullptr);
    EXPECT_EQ(menu.style(), QApplication::style());
    SetODMenuParam2(5);  // nothing without the controller
}

}  // namespace
