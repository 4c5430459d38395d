#pragma once
// The drawing of the template window's drop-down menus of placing, removing and viewing: each
// line's text 16 pixels from the left and 2 from the top, bold for the default item, embossed
// when disabled, the shortcut right-aligned 16 pixels from the right edge; a line as wide as its
// text plus 32 pixels and one pixel lower than the standard. The title line (a caption that
// begins with "<convex>", which is not shown) is 4 pixels higher, on the menu colour, bold and
// underlined twice: once in the highlight colour, once more one pixel lower right in grey.

#include <QProxyStyle>

class TZavTDropDownStyle : public QProxyStyle {
public:
    static constexpr int kMargin = 16;  // text and shortcut from the line's edges
    static constexpr int kTextTop = 2;  // text below the line's top
    static constexpr int kTitleTaller = 4;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};
