#pragma once
// The small pictures that the program keeps under resource numbers: the menus' tick (icon 9999),
// special (icon 9998) and radio (bitmap 9995) marks. They are drawn here, 16 x 16 on a
// transparent ground, and looked up by number as the menus ask for them. User-interface thread
// only.

#include <QPixmap>

// The icon numbered so; a null pixmap when the program has none.
QPixmap ProgramIcon(int number);
// The bitmap numbered so; a null pixmap when the program has none.
QPixmap ProgramBitmap(int number);
