#pragma once
// The value handling that the windows share for their numeric edits (TTuz_edit_number): a key
// filter that holds the number of digits to the edit's width, and reading the shown number
// whatever blanks and decimal separator it was typed with. User-interface thread only.

#include <QChar>

#include <string>

class QWidget;
class TTuz_edit_number;

// Refuses (sets to 0) a key that would make the edit's trimmed text longer than its t_len
// without its leading zeros. The keys 0 and backspace and edits of other classes pass as they
// are.
void EditNumberKeyCheck(const QWidget* edit, QChar& key);
// The edit's text without tabs, blanks and no-break spaces, every "," and "." turned into the
// program's decimal separator; empty for no edit.
void EditNumberDigits(const TTuz_edit_number* edit, std::string& text);
// The number of EditNumberDigits; 0 for no edit or a text that is no number. With writeBack a
// good value is shown again in the edit's form (which clears its modified flag).
double EditNumberValue(TTuz_edit_number* edit, bool writeBack);
// Shows the value in the edit (clearing its modified flag); nothing for no edit.
void SetEditNumberValue(TTuz_edit_number* edit, double value);
// The shown number in the edit's own form again.
void NormalizeEditNumber(TTuz_edit_number* edit);
