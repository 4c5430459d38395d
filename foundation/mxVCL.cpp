/*
 * Measures advance width, so trailing blanks count too, unlike in a box around the ink.
 */
#include "foundation/mxVCL.h"

#include <QFontMetrics>
#include <QString>

int TextWidthForFont(const std::string& text, const QFont* font) {
    if (text.empty() || !font) return 0;
    return QFontMetrics(*font).horizontalAdvance(QString::fromStdString(text));
}
