#pragma once
// The toolkit's alignment and font values as columns and grids keep them (and as the layout
// store writes them); the colours are in VclColors.h.

#include <QFont>
#include <QString>

#include <cstdint>

#include "ui/controls/VclColors.h"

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
    bool IsDefault() const { return Name.isEmpty() && Size <= 0 && Style == 0 && !ColorIsPresent(Color); }
    // base with what is set here.
    QFont ToQFont(const QFont& base) const;
};
