#pragma once
// The toolkit's colour, alignment and font values as columns and grids keep them (and as the
// layout store writes them): a colour is $00BBGGRR; 0, clNone and -1 (and the toolkit's
// system colours, which are negative) mean "not set", so that the view's own palette applies.

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

using TColor = std::int32_t;

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clWindow = static_cast<TColor>(0xFF000005);
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);

// A colour of its own: neither 0, clNone, clDefault nor negative.
bool ColorIsSet(TColor color);
// The colour as Qt draws it; invalid when it is not set.
QColor ColorToQColor(TColor color);
// Any $00BBGGRR value as Qt draws it, 0 (black) too; invalid for clNone and the system colours.
QColor RgbOf(TColor color);
TColor QColorToColor(const QColor& color);

enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };

// Qt's horizontal alignment, vertically centred.
Qt::Alignment AlignmentFlags(TAlignment alignment);

enum TFontStyle : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = std::uint8_t;

// A column's or a title's font; what is not set (an empty name, size 0, colour not set)
// comes from the grid.
struct TFont {
    QString Name;
    int Size = 0;  // points
    TFontStyles Style = 0;
    TColor Color = clNone;

    bool operator==(const TFont&) const = default;
    // Nothing set: the grid's font as it is.
    bool IsDefault() const { return Name.isEmpty() && Size <= 0 && Style == 0 && !ColorIsSet(Color); }
    // base with what is set here.
    QFont ToQFont(const QFont& base) const;
};
