#pragma once
// The date pickers of the deal windows: a day or none (the date 0, shown blank), read as the
// date part alone. User-interface thread only.

#include <string>

#include "platform/DateTime.h"

class QDateEdit;
class QWidget;

QDateEdit* MakeVBDatePicker(QWidget* parent, const char* name);
void SetVBPickerDate(QDateEdit* picker, TDateTime value);
// The day chosen at midnight; 0 for none.
TDateTime VBPickerDate(const QDateEdit* picker);
