#pragma once
// Tolerant dataset access used throughout the client: counts, posting, bookmarks and
// position, fields by name or index, value getters with defaults, setters, blank tests,
// definitions and field hints.
//
// Every routine takes the dataset by pointer and accepts none. Unless a routine says
// otherwise it swallows the engine's failures and answers a neutral value: 0, false, the
// default or an empty text. The getters never raise, neither for a missing field nor for a
// value that cannot be converted (they answer the default). The setters and AddFieldDef
// answer false for a missing field but let the engine's conversion errors through.
//
// Reading and converting values does not depend on the program's decimal separator here,
// so no routine needs to change it for the time of a read.

#include "foundation/mxTypes.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Variant.h"
#include "platform/dataset/ClientDataSet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QObject;
class TDataSource;

// ---- presence and counts ----

// The dataset is given and open.
bool DataSetActive(const TClientDataSet* dataSet);
// Its record count; 0 for none, for a closed dataset when checkActive is set, or when
// counting fails.
int SafeRecordCount(const TClientDataSet* dataSet, bool checkActive = true);
bool DataSetIsEmpty(const TClientDataSet* dataSet, bool checkActive = true);
// SafeRecordCount of the dataset's clone source; 0 when it has none.
int CloneSourceRecordCount(const TClientDataSet* dataSet, bool checkActive = true);
TClientDataSet* DataSourceDataSet(const TDataSource* dataSource);
// The dataset of the grid's "DataSource" property; none when either is missing.
TClientDataSet* GridDataSet(const QObject* grid);

// ---- editing ----

// A file-backed table (TCDSTable) posts as a counted change; any other dataset posts and
// merges its change log.
bool SafePost(TClientDataSet* dataSet);
// SafePost, and after a failure up to retries more times, each after pauseMs of running
// the message loop (when above 0). tries: the repeats made. True on the first success;
// none gives true with tries 0.
bool PostWithRetry(TClientDataSet* dataSet, int retries, int& tries, int pauseMs);
// Deletes every record from the first (all) or only the current one, then merges the
// change log; true at once when there are none.
bool SafeEmptyDataSet(TClientDataSet* dataSet, bool all);
// Cancels the pending edit and merges the change log; none gives true.
bool SafeCancel(TClientDataSet* dataSet);
// Empties the dataset and goes back to where it was. One with a file behind it (its own
// or its clone source's) or with a filter on has its records deleted, so that it stays on
// the same rows; any other is created afresh from its definitions. Raises the engine's
// errors; false only for none.
bool ClearClientDataSet(TClientDataSet* dataSet);

// ---- position, controls and bookmarks ----

// What SaveDataSetState and BeginDataSetUpdate keep until EndDataSetUpdate.
struct TDataSetSavedState {
    bool wasActive = false;
    bool controlsDisabled = false;           // this save disabled the controls
    TBookmark bookmark;                      // null for none
    std::unique_ptr<TClientDataSet> helper;  // a second cursor on the rows during the update
};

// Disables the controls unless they are disabled already; didDisable tells which.
bool DisableControlsSafe(TClientDataSet* dataSet, bool& didDisable);
bool SaveDataSetState(TClientDataSet* dataSet, TDataSetSavedState& state);
// SaveDataSetState; an open dataset also gets a fresh clone cursor kept in the state.
bool BeginDataSetUpdate(TClientDataSet* dataSet, TDataSetSavedState& state);
// With goBack: to the saved bookmark, or to the first record when that fails. Then frees
// the helper cursor and the bookmark and enables the controls this save disabled.
bool EndDataSetUpdate(TClientDataSet* dataSet, TDataSetSavedState& state, bool goBack);
bool GetBookmarkSafe(const TClientDataSet* dataSet, TBookmark& bookmark);
// The dataset is open and not empty and the bookmark is given and valid for it.
bool BookmarkIsValid(const TClientDataSet* dataSet, const TBookmark& bookmark);
bool GotoBookmarkSafe(TClientDataSet* dataSet, const TBookmark& bookmark);
// A bookmark kept as its text (TBookmark::ToText).
bool GotoBookmarkText(TClientDataSet* dataSet, std::string_view bookmarkText);
// Clears the bookmark variable; true.
bool FreeBookmarkSafe(const TClientDataSet* dataSet, TBookmark& bookmark);
// Re-applies the filter of an open dataset and keeps the position; answers the record
// count (0 when closed).
int RefreshKeepPosition(TClientDataSet* dataSet);

// ---- filtering ----

// Sets the filter text and switches the filter on; a malformed text leaves the filter
// as it was.
void ApplyFilterText(TClientDataSet* dataSet, std::string_view filterText);
bool SetFilteredSafe(TClientDataSet* dataSet, bool on);

// ---- fields by name or index ----

TField* FindFieldSafe(TClientDataSet* dataSet, std::string_view name);
// The field when 0 <= index < the field count.
TField* FieldByIndexSafe(TClientDataSet* dataSet, int index);
// The 0-based index of the field; -1 when missing.
int FieldNoByName(TClientDataSet* dataSet, std::string_view name);
// The field's data size; def when missing.
int FieldDataSizeDef(TClientDataSet* dataSet, std::string_view name, int def);
// The field's edit text (its OnGetText asked with displayText false); empty when missing
// or null.
void FieldEditText(TClientDataSet* dataSet, std::string_view name, std::string& text);
bool SetFieldOnGetText(TClientDataSet* dataSet, std::string_view name,
                       std::function<void(TField&, std::string&, bool)> handler);

// ---- field getters ----
// Each reads the field's value as a variant (Empty when the dataset or field is missing)
// and converts a value that is not blank; a blank value, or one that does not convert,
// gives the default. The text getters answer whether the value was used.

Variant FieldValueByName(TClientDataSet* dataSet, std::string_view name);
Variant FieldValueByName(const TField* field);
Variant FieldValueByName(TClientDataSet* dataSet, int index);
// The value's text (blanks and no-break spaces trimmed from both ends when trim is set).
bool FieldAsStr(TClientDataSet* dataSet, std::string_view name, bool trim, std::string& text,
                std::string_view def = {});
bool FieldAsStrAt(TClientDataSet* dataSet, int index, bool trim, std::string& text, std::string_view def = {});
bool FieldAsStr2(TClientDataSet* dataSet, std::string_view name, bool trim, std::string& text,
                 std::string_view def = {});
// The first character of the trimmed text; def when the text is empty.
char32_t FieldAsChar(TClientDataSet* dataSet, std::string_view name, char32_t def);
// The first character of the value's text; def for no field, a blank value or an empty text.
char32_t FieldNotBlank(const TField* field, char32_t def);
std::int32_t FieldAsIntDef(TClientDataSet* dataSet, std::string_view name, std::int32_t def);
bool FieldAsBoolDef(TClientDataSet* dataSet, std::string_view name, bool def);
double FieldAsFloatDef(TClientDataSet* dataSet, std::string_view name, double def);
// Currency values (64-bit counts of ten-thousandths).
Currency FieldToInt64Def(const TField* field, Currency def);
Currency FieldAsInt64Def(TClientDataSet* dataSet, std::string_view name, Currency def);
Currency FieldAsInt64Def2(TClientDataSet* dataSet, std::string_view name, Currency def);
TDateTime FieldAsDateTimeDef(TClientDataSet* dataSet, std::string_view name, TDateTime def);
// The bytes of a blob or memo field (empty for none); def when the field is missing or of
// another type.
bool BlobFieldAsStr(TClientDataSet* dataSet, std::string_view name, std::string_view def, std::string& text);

// ---- field setters ----
// Each assigns the value and answers true; false when the dataset or field is missing.
// The engine's errors (state, conversion, range) are raised.

bool SetFieldValue(TClientDataSet* dataSet, std::string_view name, const Variant& value);
bool SetFieldValue(TField* field, const Variant& value);
bool SetFieldValue(TClientDataSet* dataSet, int index, const Variant& value);
bool SetFieldStr(TClientDataSet* dataSet, std::string_view name, std::string_view text);
bool SetFieldBool(TClientDataSet* dataSet, std::string_view name, bool value);
// The Currency equal to the integer.
bool SetFieldCurrInt(TClientDataSet* dataSet, std::string_view name, std::int64_t value);
// The Currency nearest to the double (to 0.0001); a value out of its range raises.
bool SetFieldCurr(TClientDataSet* dataSet, std::string_view name, double value);
bool SetFieldInt64(TClientDataSet* dataSet, std::string_view name, Currency value);
bool SetFieldInt64Ex(TClientDataSet* dataSet, std::string_view name, Currency value);
bool SetFieldInt64F(TField* field, Currency value);
bool SetFieldInt64At(TClientDataSet* dataSet, int index, Currency value);

// ---- blank tests and dates ----

// True for no field or a blank value.
bool FieldValueEmpty(const TField* field);
bool FieldEmptyByName(TClientDataSet* dataSet, std::string_view name);
// 0 for none or a blank value. Text fields are read with the date parsers (a date with a
// time of day, or a date alone); other fields as date-time, and when that fails their
// text is parsed.
TDateTime FieldAsDateTimeAny(const TField* field);
// The latest FieldAsDateTimeAny over all records (fields compared down to the second),
// from 0; 0 when the field is missing. A closed dataset is opened for the scan and closed
// again; an open one keeps its position.
TDateTime MaxFieldDateTime(TClientDataSet* dataSet, std::string_view name);

// ---- definitions ----

// Closes target and gives it the field definitions of source (name, type, size,
// required), smallint, word and autoinc made integer. Answers their count; 0 when either
// is missing.
int CopyFieldDefs(TClientDataSet* target, TClientDataSet* source);
// Closes target and gives it the index definitions of source.
bool CopyFieldProps(TClientDataSet* target, TClientDataSet* source);
// The same: the name the store and the table windows use.
inline bool CopyIndexDefs(TClientDataSet* target, TClientDataSet* source) { return CopyFieldProps(target, source); }
// Assigns the source field's value to the target's field of that name when both have it.
bool CopyFieldValue(TClientDataSet* target, TClientDataSet* source, std::string_view name);
// Adds a definition; precision is set only when above 0. Raises what the definitions raise.
bool AddFieldDef(TFieldDefs* fieldDefs, const std::string& name, TFieldType type, bool required, int precision,
                 int size);
// The dataset's fields and the definitions have the same names in the same order
// (types are not compared).
bool FieldsMatchDefs(TClientDataSet* fieldsOf, const TFieldDefs* fieldDefs);
// The dataset file (found without regard to case) has the fields of the dataset's
// definitions (names in order, as FieldsMatchDefs compares them), read from its head alone;
// false when it is missing, empty or its head unreadable.
bool CDSFileMatches(const std::string& fileName, TClientDataSet* dataSet);

// ---- field hints ----

// The field a data-aware control is bound to: its "DataSource" property's dataset and the
// field named by its "DataField" property. None when anything is missing.
TField* ControlDataField(const QObject* control);
// Gives the form and every component below it that is bound to a field a hint (the
// "toolTip" property) describing the field: "Поле", "————", its name, its type and its
// value, one per line.
void SetFieldHints(QObject* form);
