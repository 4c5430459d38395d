#pragma once
// Copies of a client dataset as a table: its structure and rows field by field at the same
// positions, and rows appended to another dataset with the fields matched by name. The
// windows use them to carry rows between their datasets and files of an older structure.
//
// The engine keeps no packed-decimal values: its BCD field holds a 64-bit count of
// ten-thousandths, like a currency, and carries the digits and decimals it was defined with.
// A BCD field is therefore copied by value without loss, and its definition keeps its
// precision.
//
// The copies raise the engine's errors; a row whose copy fails half-way is cancelled first, so
// that the target is left browsing whole rows only (those copied before it stay, merged into
// the data when the target's change log was empty). User-interface thread only.

class TClientDataSet;
class TField;
struct TFieldDef;

// def takes the field's name, data type and size (and a BCD's precision); it is required when
// the field is, read-only when the field is.
void CloneFieldDef(const TField& field, TFieldDef& def);
// Appends the source's current row (currentOnly) or every row from its first, each field
// taking the value of the source's field at the same position, posts each, and commits the
// target's change log. Without currentOnly the source is left at its end.
void CopyRowsByIndex(TClientDataSet* target, TClientDataSet* source, bool currentOnly);
// Closes the target and makes it anew with the fields of the source (nothing more without a
// source); with withRows it then takes the source's current row or all its rows
// (CopyRowsByIndex). The source's position and controls are as before, also after a failure.
void CopyClientDataSet(TClientDataSet* target, TClientDataSet* source, bool currentOnly, bool withRows);
// Appends the current row or every row of an open, non-empty source to the target
// (AppendRowByName), keeps the source's position and commits the target's change log.
void AppendDataSetRows(TClientDataSet* target, TClientDataSet* source, bool currentOnly);
// Appends one row: every target field takes the value of the source's field of the same name
// where the source has one that is not blank; posts it.
void AppendRowByName(TClientDataSet* target, TClientDataSet* source);
