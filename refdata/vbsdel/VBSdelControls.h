#pragma once
// The controls the deal windows share: the date pickers (a day or none, the date 0 shown
// blank, read as the date part alone) and the read-only fields of a row. User-interface thread
// only.

#include <string>

#include "platform/DateTime.h"

class QDateEdit;
class QHBoxLayout;
class QWidget;
class TDataSource;
class TDBEdit;
class TmxSpisEdit;

QDateEdit* MakeVBDatePicker(QWidget* parent, const char* name);
void SetVBPickerDate(QDateEdit* picker, TDateTime value);
// The day chosen at midnight; 0 for none.
TDateTime VBPickerDate(const QDateEdit* picker);

// A read-only edit of the source's field, named "DBE_" + field.
TDBEdit* MakeVBFieldEdit(QWidget* parent, TDataSource* source, const char* field);
// The name of the code in the source's field, looked up in the reference list, named "SE_" + field.
TmxSpisEdit* MakeVBSpisEdit(QWidget* parent, TDataSource* source, const char* field, const char* list);
// Two controls side by side, as wide as each other.
QHBoxLayout* VBPair(QWidget* a, QWidget* b);
