#pragma once
// Helpers of the client's forms and controls.

#include <string>

class QFont;

// The width in pixels of the text drawn in the font; 0 for an empty text or no font. Needs the
// widget application (its font database).
int TextWidthForFont(const std::string& text, const QFont* font);
