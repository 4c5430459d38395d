/*
 * Turns the toolkit's colour integers into Qt colours and back, keeping no state. ColorToQColor
 * yields a colour only for values that pass ColorIsPresent, so system colours come out invalid and
 * the caller's palette can apply. ResolveColor instead asks SystemColorRole for a palette entry
 * first and falls back to RgbOf. TColor is signed, so a system colour is a negative number, and
 * the range tests rely on that.
 */
#include "ui/controls/VclColors.h"

#include <QGuiApplication>

// Black is 0 and therefore counts as not set; clDefault counts as set here, unlike in
// ColorIsPresent.
bool ColorIsSet(TColor color) { return color != 0 && color != clNone && color != -1; }

bool ColorIsPresent(TColor color) { return color > 0 && color != clNone && color != clDefault; }

QColor RgbOf(TColor color) {
    // Must come before the masking: the low 24 bits of clNone (0x1FFFFFFF) would otherwise read as
    // white and those of clDefault as black.
    if (color < 0 || color > 0xFFFFFF) return {};
    const auto c = static_cast<std::uint32_t>(color);
    // Red is in the low byte: clMaroon, 0x000080, gives red 128, green 0, blue 0.
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

QColor ColorToQColor(TColor color) { return ColorIsPresent(color) ? RgbOf(color) : QColor(); }

// Alpha is dropped. A valid black gives 0, which ColorIsSet then reports as not set.
TColor QColorToColor(const QColor& color) {
    if (!color.isValid()) return clNone;
    return static_cast<TColor>(static_cast<std::uint32_t>(color.red()) |
                               (static_cast<std::uint32_t>(color.green()) << 8) |
                               (static_cast<std::uint32_t>(color.blue()) << 16));
}

bool SystemColorRole(TColor color, QPalette::ColorGroup& group, QPalette::ColorRole& role) {
    // The two middle bytes must be zero, so -1 (0xFFFFFFFF) is refused although its top byte
    // matches.
    if ((static_cast<std::uint32_t>(color) & 0xFFFFFF00u) != 0xFF000000u) return false;
    group = QPalette::Active;
    switch (static_cast<std::uint32_t>(color) & 0xFFu) {
        case 0: role = QPalette::Mid; return true;        // clScrollBar
        case 1: role = QPalette::Window; return true;     // clBackground
        case 2: role = QPalette::Highlight; return true;  // clActiveCaption
        case 3:
            group = QPalette::Inactive;
            role = QPalette::Mid;
            return true;                                        // clInactiveCaption
        case 4: role = QPalette::Window; return true;           // clMenu
        case 5: role = QPalette::Base; return true;             // clWindow
        case 6: role = QPalette::Shadow; return true;           // clWindowFrame
        case 7: role = QPalette::WindowText; return true;       // clMenuText
        case 8: role = QPalette::Text; return true;             // clWindowText
        case 9: role = QPalette::HighlightedText; return true;  // clCaptionText
        case 10: role = QPalette::Button; return true;          // clActiveBorder
        case 11:
            group = QPalette::Inactive;
            role = QPalette::Button;
            return true;                                         // clInactiveBorder
        case 12: role = QPalette::Dark; return true;             // clAppWorkSpace
        case 13: role = QPalette::Highlight; return true;        // clHighlight
        case 14: role = QPalette::HighlightedText; return true;  // clHighlightText
        case 15: role = QPalette::Button; return true;           // clBtnFace
        case 16: role = QPalette::Dark; return true;             // clBtnShadow
        case 17:
            group = QPalette::Disabled;
            role = QPalette::Text;
            return true;                                    // clGrayText
        case 18: role = QPalette::ButtonText; return true;  // clBtnText
        case 19:
            group = QPalette::Inactive;
            role = QPalette::WindowText;
            return true;                                     // clInactiveCaptionText
        case 20: role = QPalette::Light; return true;        // clBtnHighlight
        case 21: role = QPalette::Shadow; return true;       // cl3DDkShadow
        case 22: role = QPalette::Midlight; return true;     // cl3DLight
        case 23: role = QPalette::ToolTipText; return true;  // clInfoText
        case 24: role = QPalette::ToolTipBase; return true;  // clInfoBk
        case 26: role = QPalette::Link; return true;         // clHotLight
        case 27: role = QPalette::Highlight; return true;    // clGradientActiveCaption
        case 28:
            group = QPalette::Inactive;
            role = QPalette::Midlight;
            return true;                                   // clGradientInactiveCaption
        case 29: role = QPalette::Highlight; return true;  // clMenuHighlight
        case 30: role = QPalette::Window; return true;     // clMenuBar
        // Index 25 and those above 30 end here with group already overwritten and role untouched,
        // so callers must test the result before using either.
        default: return false;
    }
}

// Goes through the same switch, so a newly mapped index is recognised here too.
bool IsSystemColor(TColor color) {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    return SystemColorRole(color, group, role);
}

QColor ResolveColor(TColor color, const QPalette& palette) {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    // An unknown index such as 0xFF000019 falls through to RgbOf, which returns an invalid colour
    // because the value is negative.
    if (SystemColorRole(color, group, role)) return palette.color(group, role);
    return RgbOf(color);
}

// Reads the application palette at the moment of the call; a colour kept by the caller does not
// follow later palette changes.
QColor ResolveColor(TColor color) { return ResolveColor(color, QGuiApplication::palette()); }
