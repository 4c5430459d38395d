/*
 * Measures and paints the text lines of a menu, and leaves separators, empty areas and every other
 * control to the base style. Both overrides split the item text with LineTextOf and choose the
 * font with LineFont, so the width reserved in sizeFromContents matches the text that drawControl
 * paints. A change to the margins, the font or the way the text is split therefore has to go
 * through these shared helpers and constants, or captions and shortcuts may collide.
 */
#include "orders/templates/ZavTDropDownStyle.h"

#include <QPainter>
#include <QStyleOption>

#include "ui/controls/mxODMenus.h"

namespace {

const QColor kTitleShadow(80, 80, 80);

struct TLineText {
    QString caption;   // without the title marker
    QString shortcut;  // what the style is told after the tab
    bool title = false;
};

TLineText LineTextOf(const QStyleOptionMenuItem& item) {
    TODMenuItem fields;
    // Qt hands over caption and shortcut as one string with a tab between them: "Copy\tCtrl+C"
    // gives the caption "Copy" and the shortcut "Ctrl+C". Without a tab the shortcut is empty.
    fields.Caption = item.text.section(QLatin1Char('\t'), 0, 0);
    TLineText line;
    line.title = IsODMenuTitle(fields);
    line.caption = ODMenuText(fields);
    line.shortcut = item.text.section(QLatin1Char('\t'), 1);
    return line;
}

QFont LineFont(const QStyleOptionMenuItem& item, bool title) {
    QFont font = item.font;
    // Bold text is wider, so the measuring code must use this font and not the item's own.
    if (title || item.menuItemType == QStyleOptionMenuItem::DefaultItem) font.setBold(true);
    if (title) font.setUnderline(true);
    return font;
}

bool IsLine(const QStyleOptionMenuItem* item) {
    // The null test covers options that are not menu items, for which qstyleoption_cast gives
    // null.
    return item && item->menuItemType != QStyleOptionMenuItem::Separator &&
           item->menuItemType != QStyleOptionMenuItem::EmptyArea && item->menuItemType != QStyleOptionMenuItem::Margin;
}

}  // namespace

QSize TZavTDropDownStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                           const QWidget* widget) const {
    const QSize standard = QProxyStyle::sizeFromContents(type, option, contents, widget);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || !IsLine(item)) return standard;
    const TLineText line = LineTextOf(*item);
    // A caption 100 pixels wide gives 132; with a shortcut of 40 pixels the line becomes 132 + 40
    // + 16 = 188. The ampersand that marks the mnemonic is left out of the measured text because
    // it is not drawn as a character.
    const QFontMetrics metrics(LineFont(*item, line.title));
    // The line's text and 32 pixels; the sub-menu arrow is drawn within the right margin.
    int width = metrics.horizontalAdvance(QString(line.caption).remove(QLatin1Char('&'))) + 2 * kMargin;
    // A shortcut is text of the line too: with a gap before it, it never runs into the caption.
    if (!line.shortcut.isEmpty()) width += metrics.horizontalAdvance(line.shortcut) + kMargin;
    // A standard height of 22 becomes 21 for a plain line and 25 for the title.
    const int height = standard.height() - 1 + (line.title ? kTitleTaller : 0);
    return {width, height};
}

void TZavTDropDownStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !IsLine(item)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const TLineText line = LineTextOf(*item);
    const QPalette& palette = item->palette;
    const bool enabled = item->state & State_Enabled;
    // The title and disabled lines are not highlighted even when the menu reports them as
    // selected.
    const bool selected = enabled && !line.title && (item->state & State_Selected);
    painter->save();
    painter->fillRect(item->rect, selected ? palette.highlight() : palette.window());
    painter->setFont(LineFont(*item, line.title));
    const QRect text = item->rect.adjusted(kMargin, kTextTop, -kMargin, 0);
    const int flags = Qt::AlignTop | Qt::TextSingleLine | Qt::TextShowMnemonic | Qt::TextDontClip;
    // Both the title and a disabled line are painted twice with this, shifted by one pixel; the
    // later call lies on top, so the order of the two calls decides which colour is in front.
    const auto draw = [&](const QRect& r, const QColor& colour) {
        painter->setPen(colour);
        painter->drawText(r, flags | Qt::AlignLeft, line.caption);
        if (!line.title && !line.shortcut.isEmpty()) painter->drawText(r, flags | Qt::AlignRight, line.shortcut);
    };
    if (line.title) {
        // The title item is disabled; its colour is the active highlight all the same.
        draw(text, palette.color(QPalette::Active, QPalette::Highlight));
        draw(text.translated(1, 1), kTitleShadow);
    } else if (!enabled) {
        // Embossed: a light copy one pixel lower right under the shadowed text.
        draw(text.translated(1, 1), palette.color(QPalette::Light));
        draw(text, palette.color(QPalette::Mid));
    } else {
        draw(text, palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    }
    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        QStyleOptionMenuItem arrow = *item;
        const int size = item->rect.height() / 2;
        arrow.rect =
            QRect(item->rect.right() - kMargin + (kMargin - size) / 2, item->rect.top() + size / 2, size, size);
        // The colour is changed in the copied option's palette, so the item's own palette stays as
        // it was.
        arrow.palette.setColor(QPalette::ButtonText,
                               palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // Going through proxy() lets a style wrapped around this one draw the arrow in its own
        // way.
        proxy()->drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
    }
    painter->restore();
}
