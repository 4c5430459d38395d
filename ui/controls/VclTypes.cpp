#include "ui/controls/VclTypes.h"

bool ColorIsSet(TColor color) { return color > 0 && color != clNone && color != clDefault; }

QColor RgbOf(TColor color) {
    if (color < 0 || color > 0xFFFFFF) return {};
    const auto c = static_cast<std::uint32_t>(color);
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

QColor ColorToQColor(TColor color) { return ColorIsSet(color) ? RgbOf(color) : QColor(); }

TColor QColorToColor(const QColor& color) {
    if (!color.isValid()) return clNone;
    return static_cast<TColor>(static_cast<std::uint32_t>(color.red()) |
                               (static_cast<std::uint32_t>(color.green()) << 8) |
                               (static_cast<std::uint32_t>(color.blue()) << 16));
}

Qt::Alignment AlignmentFlags(TAlignment alignment) {
    switch (alignment) {
        case taLeftJustify: return Qt::AlignLeft | Qt::AlignVCenter;
        case taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
        case taCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

QFont TFont::ToQFont(const QFont& base) const {
    QFont f = base;
    if (!Name.isEmpty()) f.setFamily(Name);
    if (Size > 0) f.setPointSize(Size);
    if (Style & fsBold) f.setBold(true);
    if (Style & fsItalic) f.setItalic(true);
    if (Style & fsUnderline) f.setUnderline(true);
    if (Style & fsStrikeOut) f.setStrikeOut(true);
    return f;
}
