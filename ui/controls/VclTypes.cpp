/*
 * Translates the toolkit's alignment and font values into Qt's.
 */
#include "ui/controls/VclTypes.h"

Qt::Alignment AlignmentFlags(TAlignment alignment) {
    switch (alignment) {
        case taLeftJustify: return Qt::AlignLeft | Qt::AlignVCenter;
        case taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
        case taCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    }
    // Reached only by a value outside the enum, which is treated as left.
    return Qt::AlignLeft | Qt::AlignVCenter;
}

QFont TFont::ToQFont(const QFont& base) const {
    QFont f = base;
    if (!Name.isEmpty()) f.setFamily(Name);
    if (Size > 0) f.setPointSize(Size);
    // Styles are only added: a bold base stays bold without fsBold.
    if (Style & fsBold) f.setBold(true);
    if (Style & fsItalic) f.setItalic(true);
    if (Style & fsUnderline) f.setUnderline(true);
    if (Style & fsStrikeOut) f.setStrikeOut(true);
    return f;
}
