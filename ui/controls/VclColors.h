#pragma once
// The toolkit's colours as the windows, columns and grids keep them (and as the layout store
// writes them): a colour is $00BBGGRR; the system colours are $FF0000nn with the index of the
// system colour in the low byte, and take their value from the palette of the control that
// draws them. 0, clNone and -1 mean "not set" for the Parts (ColorIsSet); the grids also leave
// clDefault and the system colours to the view's own palette (ColorIsPresent).

#include <QColor>
#include <QPalette>

#include <cstdint>

using TColor = std::int32_t;

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The plain colours of the toolkit.
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

// The system colours: $FF000000 + the index of the system colour.
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000);
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0xFF000000u | static_cast<std::uint32_t>(index)); }
constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clBackground = SystemColor(1);
constexpr TColor clActiveCaption = SystemColor(2);
constexpr TColor clInactiveCaption = SystemColor(3);
constexpr TColor clMenu = SystemColor(4);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowFrame = SystemColor(6);
constexpr TColor clMenuText = SystemColor(7);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clCaptionText = SystemColor(9);
constexpr TColor clActiveBorder = SystemColor(10);
constexpr TColor clInactiveBorder = SystemColor(11);
constexpr TColor clAppWorkSpace = SystemColor(12);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clInactiveCaptionText = SystemColor(19);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor cl3DDkShadow = SystemColor(21);
constexpr TColor cl3DLight = SystemColor(22);
constexpr TColor clInfoText = SystemColor(23);
constexpr TColor clInfoBk = SystemColor(24);
constexpr TColor clHotLight = SystemColor(26);
constexpr TColor clGradientActiveCaption = SystemColor(27);
constexpr TColor clGradientInactiveCaption = SystemColor(28);
constexpr TColor clMenuHighlight = SystemColor(29);
constexpr TColor clMenuBar = SystemColor(30);

// The windows' test (mxVCL): false only for 0, clNone and -1; a system colour is set.
bool ColorIsSet(TColor color);
// The grids' test: a colour of its own, neither 0, clNone, clDefault nor a system colour
// (negative), so that the view's palette applies otherwise.
bool ColorIsPresent(TColor color);
// A system colour ($FF0000nn with a known index).
bool IsSystemColor(TColor color);

// The colour as the grids draw it; invalid when it is not present (ColorIsPresent).
QColor ColorToQColor(TColor color);
// Any $00BBGGRR value as Qt draws it, 0 (black) too; invalid for clNone and the system colours.
QColor RgbOf(TColor color);
TColor QColorToColor(const QColor& color);

// The palette role that stands for a system colour, with its colour group (a disabled text
// is the palette's disabled text); false for any other value.
bool SystemColorRole(TColor color, QPalette::ColorGroup& group, QPalette::ColorRole& role);
// The colour as a control draws it: a system colour from the palette, any $00BBGGRR value as
// it is; invalid for clNone, clDefault and unknown system colours.
QColor ResolveColor(TColor color, const QPalette& palette);
// ResolveColor with the application's palette.
QColor ResolveColor(TColor color);
