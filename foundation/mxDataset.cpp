/*
 * Puts TClientDataSet, field, filter and bookmark calls behind helpers that accept a missing
 * dataset or field and mostly turn an exception into false, a default or an empty value. Field
 * access runs in layers: a name or index is looked up to a TField or null, the field is read into
 * a Variant, and the Variant is tested for blank and converted. The setters use the same lookup
 * but let a failed assignment raise, so their false means a missing field. Routines that move the
 * cursor save the position and control state in a TDataSetSavedState and hand it to
 * EndDataSetUpdate, on failure as well. Posting treats a TCDSTable apart, because its changes must
 * be counted to reach its file.
 */
#include "foundation/mxDataset.h"

#include "foundation/FileNameCase.h"
#include "foundation/mxCDSTable.h"
#include "foundation/mxDateText.h"
#include "foundation/mxDates.h"
#include "foundation/mxFiles.h"
#include "foundation/mxStrings.h"
#include "foundation/mxTypInfo.h"
#include "foundation/mxVariants.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/DataSource.h"

#include <QByteArray>
#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace {

// What routine answers, or fallback when it raises: the routines here never raise.
template <class T, class Routine>
T OrOnFailure(T fallback, Routine&& routine) {
    // The result type comes from fallback, not from routine, so routine's answer has to convert to
    // T. The catch takes exceptions of whatever type, including ones not derived from
    // std::exception.
    try {
        return routine();
    } catch (...) {
        return fallback;
    }
}

// The value of a field, Empty for none; never raises.
Variant ReadValue(const TField* field) {
    if (!field) return {};
    return OrOnFailure(Variant{}, [&] { return field->Value(); });
}

// Converts a value that is not blank; def for a blank one or one that does not convert.
template <class T, class Convert>
T ConvertDef(const Variant& v, T def, Convert convert) {
    // The blank test comes first, so convert never sees a value that VarNotBlank rejects. A blank
    // value and a failed conversion both give def, and the caller cannot tell them apart.
    if (!VarNotBlank(v)) return def;
    return OrOnFailure(def, [&] { return convert(v); });
}

// The answer tells where text came from: true for the value itself, false for def. A conversion
// that raises falls through to the same def as a blank value.
bool ValueText(const Variant& v, bool trim, std::string& text, std::string_view def) {
    if (VarNotBlank(v)) {
        try {
            text = trim ? TrimEx(v.ToString()) : v.ToString();
            return true;
        } catch (...) {}
    }
    text.assign(def);
    return false;
}

bool FileOnDisk(const std::string& name) {
    if (name.empty()) return false;
    std::error_code ec;
    // The error_code form makes a path that cannot be examined answer false instead of raising. A
    // folder of that name does not count as a file.
    return std::filesystem::is_regular_file(MatchFileNameCase(name), ec);
}

// A file behind the dataset: its own, or the first that exists of its clone sources'.
bool HasFileBehind(const TClientDataSet& dataSet) {
    // The walk follows the whole clone chain, so a clone of a clone still finds the file that its
    // first source was loaded from.
    for (const TClientDataSet* ds = &dataSet; ds; ds = ds->CloneSource())
        if (FileOnDisk(ds->FileName())) return true;
    return false;
}

// The text of a published property of any text kind; empty when there is none.
std::string PropertyText(const QObject* object, const char* name) {
    if (!object) return {};
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfProperty(name);
    if (index < 0) return {};
    const QVariant v = meta->property(index).read(object);
    // The exact type is tested before reading, so a property of another kind, such as a number,
    // gives an empty text and not its digits.
    if (v.metaType() == QMetaType::fromType<std::string>()) return v.value<std::string>();
    if (v.metaType() == QMetaType::fromType<QString>()) return v.toString().toStdString();
    if (v.metaType() == QMetaType::fromType<QByteArray>()) return v.toByteArray().toStdString();
    return {};
}

std::string FieldTypeText(const TField& field) {
    std::string text = FieldTypeName(field.DataType());
    text += ": ";
    // A BCD field shows both its numbers, so precision 10 with size 2 ends in "(10,2)"; other
    // types show the size alone. Two unsigned numbers of at most ten digits and the punctuation
    // fit well within the 40 bytes.
    if (field.DataType() == ftBCD) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "(%u,%u)", static_cast<unsigned>(field.Precision()),
                      static_cast<unsigned>(field.Size()));
        text += buf;
    } else {
        text += std::to_string(field.Size());
    }
    return text;
}

std::string FieldValueText(const TField& field) {
    // The value is read twice, as the field's text and as its raw Variant, and the second reading
    // is added in brackets only when it differs. Only the first goes through TrimEx, so a text
    // that TrimEx alters shows both forms. If either reading raises, the whole result is
    // "<unknown>".
    return OrOnFailure(std::string("<unknown>"), [&] {
        auto shown = [](bool null, const std::string& text) -> std::string {
            if (null) return "<null>";
            return text.empty() ? "<empty>" : text;
        };
        std::string text = shown(field.IsNull(), TrimEx(field.AsString()));
        const Variant v = field.Value();
        const std::string asVariant = shown(v.IsNull(), v.IsNull() ? std::string() : v.ToString());
        if (asVariant != text) text += "\r\n[" + asVariant + "]";
        if (field.ReadOnly()) text += "\r\n<read only>";
        return text;
    });
}

}  // namespace

// ---- presence and counts ----

bool DataSetActive(const TClientDataSet* dataSet) { return dataSet && dataSet->Active(); }

// A 0 can mean a missing dataset, a closed one, a failed count or no records. With checkActive
// false the count is asked of a closed dataset too.
int SafeRecordCount(const TClientDataSet* dataSet, bool checkActive) {
    if (!dataSet || (checkActive && !dataSet->Active())) return 0;
    return OrOnFailure(0, [&] { return dataSet->RecordCount(); });
}

bool DataSetIsEmpty(const TClientDataSet* dataSet, bool checkActive) {
    // Inherits the meaning of 0 from SafeRecordCount, so a dataset whose count fails is taken as
    // empty.
    return SafeRecordCount(dataSet, checkActive) < 1;
}

int CloneSourceRecordCount(const TClientDataSet* dataSet, bool checkActive) {
    return dataSet ? SafeRecordCount(dataSet->CloneSource(), checkActive) : 0;
}

TClientDataSet* DataSourceDataSet(const TDataSource* dataSource) {
    return dataSource ? dataSource->DataSet() : nullptr;
}

TClientDataSet* GridDataSet(const QObject* grid) {
    // The cast gives null for a missing property or an object of another class, and
    // DataSourceDataSet passes that null on. Any object with a "DataSource" property will do, not
    // only a grid; ControlDataField relies on this.
    return DataSourceDataSet(qobject_cast<TDataSource*>(GetObjectPropSafe(grid, "DataSource")));
}

// ---- editing ----

bool SafePost(TClientDataSet* dataSet) {
    if (!dataSet) return false;
    return OrOnFailure(false, [&] {
        // A TCDSTable must go through PostChange: CloseSave writes the file only when the table's
        // change count is above 0. Its change log is merged later, when the source saves, while
        // other datasets have theirs merged here at once.
        if (auto* table = dynamic_cast<TCDSTable*>(dataSet)) {
            table->PostChange();
        } else {
            dataSet->Post();
            dataSet->MergeChangeLog();
        }
        return true;
    });
}

// The first attempt is not counted in tries. With retries 3 and every post failing there are 4
// attempts and tries ends at 3; success at the first attempt leaves it at 0. A missing dataset
// answers true here, although SafePost answers false for it.
bool PostWithRetry(TClientDataSet* dataSet, int retries, int& tries, int pauseMs) {
    tries = 0;
    if (!dataSet) return true;
    if (SafePost(dataSet)) return true;
    while (tries < retries) {
        ++tries;
        // The pause stands before the retry, so no time is spent waiting after the last failure. A
        // pause of 0 or less retries at once.
        if (pauseMs > 0) pumpFor(pauseMs, {});
        if (SafePost(dataSet)) return true;
    }
    return false;
}

// With all false only the current record is deleted; with all true the loop goes on until the
// count reaches 0.
bool SafeEmptyDataSet(TClientDataSet* dataSet, bool all) {
    // This also catches a missing or closed dataset and a failed count, all answered as already
    // empty. The code below can therefore use the pointer without another test.
    if (SafeRecordCount(dataSet, true) == 0) return true;
    return OrOnFailure(false, [&] {
        if (all) {
            dataSet->First();
            while (dataSet->RecordCount() > 0) {
                const int before = dataSet->RecordCount();
                dataSet->Delete();
                // Without this comparison a record that stays after Delete would keep the loop
                // running forever. Leaving here skips the merge below, so deletions already made
                // stay in the change log if logging is on.
                if (dataSet->RecordCount() >= before) return false;  // a record that will not go
            }
        } else {
            dataSet->Delete();
        }
        dataSet->MergeChangeLog();
        return true;
    });
}

bool SafeCancel(TClientDataSet* dataSet) {
    if (!dataSet) return true;
    return OrOnFailure(false, [&] {
        dataSet->Cancel();
        // Cancel drops the edit in progress, and the merge then makes changes posted earlier
        // final, so they can no longer be reverted. A closed dataset is not merged.
        if (dataSet->Active()) dataSet->MergeChangeLog();
        return true;
    });
}

// Empties the dataset in one of two ways: record by record when its rows belong to a file or a
// filter is on, otherwise by creating it anew. Unlike most helpers here it passes a failure on to
// the caller, after the position and controls have been dealt with.
bool ClearClientDataSet(TClientDataSet* dataSet) {
    if (!dataSet) return false;
    TDataSetSavedState state;
    SaveDataSetState(dataSet, state);
    try {
        // A filtered dataset takes this way too, since creating it anew would also discard the
        // rows that the filter hides.
        if (HasFileBehind(*dataSet) || dataSet->Filtered()) {
            // Deleting keeps the dataset on its rows, which a file or another cursor shares.
            const bool logging = dataSet->LogChanges();
            // The deletions are logged and then merged in one step, after which the caller's own
            // logging setting is put back.
            dataSet->SetLogChanges(true);
            dataSet->First();
            while (dataSet->RecordCount() > 0) {
                const int before = dataSet->RecordCount();
                dataSet->Delete();
                if (dataSet->RecordCount() >= before)
                    throw std::runtime_error("ClearClientDataSet: запись не удаляется");
            }
            dataSet->MergeChangeLog();
            dataSet->SetLogChanges(logging);
        } else {
            // A dataset that was closed is created empty and closed again, so the caller finds it
            // in the state it was in.
            const bool wasActive = dataSet->Active();
            if (wasActive) dataSet->Close();
            dataSet->CreateDataSet();
            dataSet->MergeChangeLog();
            if (!wasActive) dataSet->Close();
        }
    } catch (...) {
        // EndDataSetUpdate catches failures in moving the cursor and enabling the controls, so the
        // exception in flight is the one that reaches the caller.
        EndDataSetUpdate(dataSet, state, true);
        throw;
    }
    EndDataSetUpdate(dataSet, state, true);
    return true;
}

// ---- position, controls and bookmarks ----

bool DisableControlsSafe(TClientDataSet* dataSet, bool& didDisable) {
    didDisable = false;
    if (!dataSet) return false;
    return OrOnFailure(false, [&] {
        // didDisable becomes true only for the call that really switched the controls off. In
        // nested use the inner caller then leaves them alone and the outermost one switches them
        // on again.
        if (!dataSet->ControlsDisabled()) {
            dataSet->DisableControls();
            didDisable = true;
        }
        return true;
    });
}

bool SaveDataSetState(TClientDataSet* dataSet, TDataSetSavedState& state) {
    // The state is cleared before the first test, so that it can be given to EndDataSetUpdate even
    // when this call fails or there is no dataset.
    state.wasActive = false;
    state.controlsDisabled = false;
    state.bookmark = {};
    state.helper.reset();
    if (!dataSet) return false;
    return OrOnFailure(false, [&] {
        state.wasActive = dataSet->Active();
        // The flag is stored before the bookmark is taken. If GetBookmark raises, the answer is
        // false but the state still records the disabled controls, and EndDataSetUpdate can enable
        // them.
        DisableControlsSafe(dataSet, state.controlsDisabled);
        state.bookmark = dataSet->GetBookmark();
        return true;
    });
}

// Adds to the saved state a second cursor on the same rows, which can move without disturbing the
// dataset's own position. After a false answer the controls may still be disabled, so
// EndDataSetUpdate is due then too.
bool BeginDataSetUpdate(TClientDataSet* dataSet, TDataSetSavedState& state) {
    if (!SaveDataSetState(dataSet, state)) return false;
    // A closed dataset succeeds without a helper, so state.helper has to be tested before use.
    if (!dataSet->Active()) return true;
    return OrOnFailure(false, [&] {
        // The clone is made in a local pointer and moved over only when it has opened, so
        // state.helper is either null or a working cursor.
        auto helper = std::make_unique<TClientDataSet>();
        helper->CloneCursor(*dataSet, true);
        state.helper = std::move(helper);
        return true;
    });
}

// The order matters: the cursor is placed while the controls are still disabled, then the helper
// is freed, and the controls come on last, so they show only the final record.
bool EndDataSetUpdate(TClientDataSet* dataSet, TDataSetSavedState& state, bool goBack) {
    bool ok = dataSet != nullptr;
    if (dataSet && goBack) {
        try {
            // The bookmark may no longer be valid, for example when its record was deleted; the
            // first record is then the fallback. A closed dataset is not moved.
            if (!GotoBookmarkSafe(dataSet, state.bookmark) && dataSet->Active()) dataSet->First();
        } catch (...) {
            ok = false;
        }
    }
    state.helper.reset();
    state.bookmark = {};
    if (dataSet && state.controlsDisabled) {
        // Cleared before the call, so that a second EndDataSetUpdate with the same state does not
        // enable the controls once more, even if this attempt raises.
        state.controlsDisabled = false;
        try {
            dataSet->EnableControls();
        } catch (...) {
            ok = false;
        }
    }
    return ok;
}

bool GetBookmarkSafe(const TClientDataSet* dataSet, TBookmark& bookmark) {
    bookmark = {};
    if (!dataSet) return false;
    return OrOnFailure(false, [&] {
        bookmark = dataSet->GetBookmark();
        return true;
    });
}

bool BookmarkIsValid(const TClientDataSet* dataSet, const TBookmark& bookmark) {
    // The emptiness test covers a missing and a closed dataset as well, so it must precede the
    // call through the pointer.
    if (DataSetIsEmpty(dataSet, true) || bookmark.IsNull()) return false;
    return OrOnFailure(false, [&] { return dataSet->BookmarkValid(bookmark); });
}

bool GotoBookmarkSafe(TClientDataSet* dataSet, const TBookmark& bookmark) {
    // A bookmark that fails the test leaves the cursor where it is; falling back to another record
    // is the caller's choice.
    if (!BookmarkIsValid(dataSet, bookmark)) return false;
    return OrOnFailure(false, [&] {
        dataSet->GotoBookmark(bookmark);
        return true;
    });
}

bool GotoBookmarkText(TClientDataSet* dataSet, std::string_view bookmarkText) {
    return GotoBookmarkSafe(dataSet, TBookmark::FromText(bookmarkText));
}

bool FreeBookmarkSafe(const TClientDataSet*, TBookmark& bookmark) {
    // A bookmark holds no resources of the engine: freeing it only empties the variable.
    bookmark = {};
    return true;
}

int RefreshKeepPosition(TClientDataSet* dataSet) {
    if (!DataSetActive(dataSet)) return 0;
    TDataSetSavedState state;
    SaveDataSetState(dataSet, state);
    try {
        const bool filtered = dataSet->Filtered();
        // Switching the filter off and on makes the dataset apply it again to its present rows. An
        // unfiltered dataset gets false both times and stays unfiltered.
        dataSet->SetFiltered(false);
        dataSet->SetFiltered(filtered);
        dataSet->First();
    } catch (...) {}
    EndDataSetUpdate(dataSet, state, true);
    return SafeRecordCount(dataSet, true);
}

// ---- filtering ----

void ApplyFilterText(TClientDataSet* dataSet, std::string_view filterText) {
    if (!dataSet) return;
    try {
        // SetFilter goes first: if it raises, the next line is skipped and the filtered setting
        // stays as it was.
        dataSet->SetFilter(filterText);
        dataSet->SetFiltered(true);
    } catch (...) {
        // The engine keeps the filter in force before a refused one.
    }
}

bool SetFilteredSafe(TClientDataSet* dataSet, bool on) {
    if (!dataSet) return false;
    return OrOnFailure(false, [&] {
        dataSet->SetFiltered(on);
        return true;
    });
}

// ---- fields by name or index ----

TField* FindFieldSafe(TClientDataSet* dataSet, std::string_view name) {
    if (!dataSet) return nullptr;
    // The cast is needed because OrOnFailure takes its result type from the fallback; a bare
    // nullptr would make that type std::nullptr_t, to which a TField pointer does not convert.
    return OrOnFailure(static_cast<TField*>(nullptr), [&] { return dataSet->FindField(name); });
}

TField* FieldByIndexSafe(TClientDataSet* dataSet, int index) {
    // Indexes count from 0, so a dataset with 4 fields accepts 0 to 3.
    if (!dataSet || index < 0 || index >= dataSet->FieldCount()) return nullptr;
    return &dataSet->Fields(index);
}

int FieldNoByName(TClientDataSet* dataSet, std::string_view name) {
    const TField* field = FindFieldSafe(dataSet, name);
    // The -1 for an unknown name can be passed on to FieldByIndexSafe, which answers null for it.
    return field ? field->Index() : -1;
}

int FieldDataSizeDef(TClientDataSet* dataSet, std::string_view name, int def) {
    const TField* field = FindFieldSafe(dataSet, name);
    return field ? field->DataSize() : def;
}

void FieldEditText(TClientDataSet* dataSet, std::string_view name, std::string& text) {
    text.clear();
    TField* field = FindFieldSafe(dataSet, name);
    if (!field) return;
    try {
        if (field->IsNull()) return;
        text = field->AsString();
        // The handler receives the field's text and may replace it. A null field has returned
        // before this point with an empty text, and a handler that raises leaves an empty text
        // instead of a half-changed one.
        if (field->OnGetText) field->OnGetText(*field, text, false);
    } catch (...) {
        text.clear();
    }
}

bool SetFieldOnGetText(TClientDataSet* dataSet, std::string_view name,
                       std::function<void(TField&, std::string&, bool)> handler) {
    TField* field = FindFieldSafe(dataSet, name);
    if (!field) return false;
    // The field has one handler, so this replaces an earlier one. An empty function removes it, as
    // FieldEditText tests the handler before calling it.
    field->OnGetText = std::move(handler);
    return true;
}

// ---- field getters ----

Variant FieldValueByName(TClientDataSet* dataSet, std::string_view name) {
    return ReadValue(FindFieldSafe(dataSet, name));
}

Variant FieldValueByName(const TField* field) { return ReadValue(field); }

Variant FieldValueByName(TClientDataSet* dataSet, int index) { return ReadValue(FieldByIndexSafe(dataSet, index)); }

bool FieldAsStr(TClientDataSet* dataSet, std::string_view name, bool trim, std::string& text, std::string_view def) {
    return ValueText(FieldValueByName(dataSet, name), trim, text, def);
}

bool FieldAsStrAt(TClientDataSet* dataSet, int index, bool trim, std::string& text, std::string_view def) {
    return ValueText(FieldValueByName(dataSet, index), trim, text, def);
}

bool FieldAsStr2(TClientDataSet* dataSet, std::string_view name, bool trim, std::string& text, std::string_view def) {
    return ValueText(FieldValueByName(dataSet, name), trim, text, def);
}

char32_t FieldAsChar(TClientDataSet* dataSet, std::string_view name, char32_t def) {
    std::string text;
    FieldAsStr(dataSet, name, true, text);
    // The text has been through TrimEx, so the character is the first of the trimmed text;
    // FieldNotBlank takes the first of the untrimmed one.
    return text.empty() ? def : FirstChar(text);
}

// The answer is the first character of the value or def, not a flag. With def 0 it can be tested
// like one, as long as the text does not begin with a zero character.
char32_t FieldNotBlank(const TField* field, char32_t def) {
    std::string text;
    ValueText(ReadValue(field), false, text, {});
    return text.empty() ? def : FirstChar(text);
}

std::int32_t FieldAsIntDef(TClientDataSet* dataSet, std::string_view name, std::int32_t def) {
    return ConvertDef(FieldValueByName(dataSet, name), def, [](const Variant& v) { return v.ToInt(); });
}

bool FieldAsBoolDef(TClientDataSet* dataSet, std::string_view name, bool def) {
    return ConvertDef(FieldValueByName(dataSet, name), def, [](const Variant& v) { return v.ToBool(); });
}

double FieldAsFloatDef(TClientDataSet* dataSet, std::string_view name, double def) {
    return ConvertDef(FieldValueByName(dataSet, name), def, [](const Variant& v) { return v.ToDouble(); });
}

// The amount stays a Currency from field to caller, without a detour through double or a plain
// integer.
Currency FieldToInt64Def(const TField* field, Currency def) {
    return ConvertDef(ReadValue(field), def, [](const Variant& v) { return v.ToCurrency(); });
}

Currency FieldAsInt64Def(TClientDataSet* dataSet, std::string_view name, Currency def) {
    return FieldToInt64Def(FindFieldSafe(dataSet, name), def);
}

Currency FieldAsInt64Def2(TClientDataSet* dataSet, std::string_view name, Currency def) {
    return FieldToInt64Def(FindFieldSafe(dataSet, name), def);
}

TDateTime FieldAsDateTimeDef(TClientDataSet* dataSet, std::string_view name, TDateTime def) {
    return ConvertDef(FieldValueByName(dataSet, name), def, [](const Variant& v) { return v.ToDateTime(); });
}

bool BlobFieldAsStr(TClientDataSet* dataSet, std::string_view name, std::string_view def, std::string& text) {
    const TField* field = FindFieldSafe(dataSet, name);
    // Blankness is not tested here, unlike in FieldAsStr: def stands in only for a missing field,
    // one that is not a blob, or a failed read. A blank blob still answers true.
    if (!field || !field->IsBlob()) {
        text.assign(def);
        return false;
    }
    try {
        text = field->AsString();
        return true;
    } catch (...) {
        text.assign(def);
        return false;
    }
}

// ---- field setters ----

bool SetFieldValue(TField* field, const Variant& value) {
    // False means only that there is no such field. A value the field refuses raises from
    // SetValue, and the setters built on this one pass that on.
    if (!field) return false;
    field->SetValue(value);
    return true;
}

bool SetFieldValue(TClientDataSet* dataSet, std::string_view name, const Variant& value) {
    return SetFieldValue(FindFieldSafe(dataSet, name), value);
}

bool SetFieldValue(TClientDataSet* dataSet, int index, const Variant& value) {
    return SetFieldValue(FieldByIndexSafe(dataSet, index), value);
}

bool SetFieldStr(TClientDataSet* dataSet, std::string_view name, std::string_view text) {
    return SetFieldValue(dataSet, name, Variant(text));
}

bool SetFieldBool(TClientDataSet* dataSet, std::string_view name, bool value) {
    return SetFieldValue(dataSet, name, Variant(value));
}

bool SetFieldCurrInt(TClientDataSet* dataSet, std::string_view name, std::int64_t value) {
    TField* field = FindFieldSafe(dataSet, name);
    if (!field) return false;
    // The limits are divided by kScale because multiplying the value first could overflow before
    // it was tested. The field is looked up earlier, so a missing one answers false even for a
    // number out of range.
    if (value > INT64_MAX / Currency::kScale || value < INT64_MIN / Currency::kScale)
        throw std::runtime_error("SetFieldCurrInt: число " + std::to_string(value) + " вне диапазона денежного типа");
    return SetFieldValue(field, Variant(Currency::FromInt(value)));
}

bool SetFieldCurr(TClientDataSet* dataSet, std::string_view name, double value) {
    TField* field = FindFieldSafe(dataSet, name);
    if (!field) return false;
    const std::optional<Currency> c = Currency::FromDouble(value);
    // FromDouble answers with no value for a number it cannot represent; raising here keeps the
    // field's old content.
    if (!c) throw std::runtime_error("SetFieldCurr: число вне диапазона денежного типа");
    return SetFieldValue(field, Variant(*c));
}

bool SetFieldInt64(TClientDataSet* dataSet, std::string_view name, Currency value) {
    return SetFieldValue(dataSet, name, Variant(value));
}

bool SetFieldInt64Ex(TClientDataSet* dataSet, std::string_view name, Currency value) {
    return SetFieldValue(dataSet, name, Variant(value));
}

bool SetFieldInt64F(TField* field, Currency value) { return SetFieldValue(field, Variant(value)); }

bool SetFieldInt64At(TClientDataSet* dataSet, int index, Currency value) {
    return SetFieldValue(dataSet, index, Variant(value));
}

// ---- blank tests and dates ----

bool FieldValueEmpty(const TField* field) { return !field || VarIsBlank(ReadValue(field)); }

bool FieldEmptyByName(TClientDataSet* dataSet, std::string_view name) {
    return FieldValueEmpty(FindFieldSafe(dataSet, name));
}

namespace {

// ParseDateTimeNumbers has the first try and ParseDate gets what it refuses. Text that neither
// accepts gives 0, the same answer as for no date.
TDateTime ParseDateText(std::string_view text) {
    TDateTime value = 0;
    if (ParseDateTimeNumbers(text, value)) return value;
    if (ParseDate(text, value)) return value;
    return 0;
}

}  // namespace

TDateTime FieldAsDateTimeAny(const TField* field) {
    if (FieldValueEmpty(field)) return 0;
    return OrOnFailure(TDateTime{0}, [&] {
        const TFieldType type = field->DataType();
        if (type == ftString || type == ftWideString) return ParseDateText(field->AsString());
        // The inner try gives a field that has no direct date reading a second chance through its
        // displayed text. Only when that raises too does the outer fallback of 0 apply.
        try {
            return field->AsDateTime();
        } catch (...) {
            return ParseDateText(field->DisplayText());
        }
    });
}

// The search starts from 0, so blank, unreadable and earlier values never win, and 0 also means
// that nothing later was found. A dataset that was closed is opened for the search and closed
// again.
TDateTime MaxFieldDateTime(TClientDataSet* dataSet, std::string_view name) {
    if (!dataSet) return 0;
    const bool wasActive = dataSet->Active();
    TDateTime latest = 0;
    try {
        if (!wasActive) dataSet->Open();
        const TField* field = dataSet->FindField(name);
        if (field) {
            TDataSetSavedState state;
            SaveDataSetState(dataSet, state);
            // A failure part way through ends the loop but keeps the latest value found so far,
            // and the saved state is still handed back below.
            try {
                for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
                    const TDateTime value = FieldAsDateTimeAny(field);
                    if (CompareDateTimes(value, latest) > 0) latest = value;
                }
            } catch (...) {}
            // The position is restored only in a dataset that was already open; one opened here is
            // about to be closed.
            EndDataSetUpdate(dataSet, state, wasActive);
        }
    } catch (...) {}
    if (!wasActive) {
        try {
            dataSet->Close();
        } catch (...) {}
    }
    return latest;
}

// ---- definitions ----

int CopyFieldDefs(TClientDataSet* target, TClientDataSet* source) {
    if (!target || !source || target == source) return 0;
    // The definitions are copied out before the target is closed and its own list cleared.
    const std::vector<TFieldDef> defs = source->FieldDefs().Items();
    target->Close();
    TFieldDefs& out = target->FieldDefs();
    out.Clear();
    for (const TFieldDef& d : defs) {
        TFieldType type = d.dataType;
        // The 16-bit types fit into ftInteger without loss. An ftAutoInc field becomes a plain
        // integer, so the target can take over existing numbers instead of generating its own.
        if (type == ftSmallint || type == ftWord || type == ftAutoInc) type = ftInteger;
        out.Add(d.name, type, d.size, d.required);
    }
    return out.Count();
}

// What is copied are the index definitions; fields and their settings are not touched. The target
// is closed for it, except when both are the same dataset, which answers true at once.
bool CopyFieldProps(TClientDataSet* target, TClientDataSet* source) {
    if (!target || !source) return false;
    if (target == source) return true;
    const std::vector<TIndexDef> defs = source->IndexDefs().Items();
    target->Close();
    TIndexDefs& out = target->IndexDefs();
    out.Clear();
    // Add takes only the name, fields and options. Assigning the whole definition to the entry it
    // returns brings over the rest, such as the descending and case-insensitive field lists.
    for (const TIndexDef& d : defs) out.Add(d.name, d.fields, d.options) = d;
    return true;
}

bool CopyFieldValue(TClientDataSet* target, TClientDataSet* source, std::string_view name) {
    TField* to = FindFieldSafe(target, name);
    const TField* from = FindFieldSafe(source, name);
    if (!to || !from) return false;
    // The value goes from the source's current record to the target's current record. An
    // assignment the field refuses raises.
    to->SetValue(from->Value());
    return true;
}

bool AddFieldDef(TFieldDefs* fieldDefs, const std::string& name, TFieldType type, bool required, int precision,
                 int size) {
    if (!fieldDefs) return false;
    TFieldDef& def = fieldDefs->Add(name, type, size, required);
    // A precision of 0 or less leaves the one that Add gave the definition.
    if (precision > 0) def.precision = precision;
    return true;
}

bool FieldsMatchDefs(TClientDataSet* fieldsOf, const TFieldDefs* fieldDefs) {
    // Names are compared position by position, so the same fields in another order do not match.
    // Types and sizes play no part.
    if (!fieldsOf || !fieldDefs || fieldsOf->FieldCount() != fieldDefs->Count()) return false;
    for (int i = 0; i < fieldDefs->Count(); ++i)
        if (!SameName(fieldsOf->Fields(i).FieldName(), (*fieldDefs)[i].name)) return false;
    return true;
}

bool CDSFileMatches(const std::string& fileName, TClientDataSet* dataSet) {
    if (!dataSet) return false;
    const std::string path = MatchFileNameCase(fileName);
    if (FileMissingOrEmpty(path)) return false;
    return OrOnFailure(false, [&] {
        // Only the definitions are loaded, not the rows, and dataSet itself is not changed. As in
        // FieldsMatchDefs, names and order decide, so a field of the same name with another type
        // still matches. A file that cannot be read answers false.
        const std::vector<TFieldDef> saved = TClientDataSet::LoadFieldDefsFromFile(path);
        const TFieldDefs& defs = dataSet->FieldDefs();
        if (static_cast<int>(saved.size()) != defs.Count()) return false;
        for (int i = 0; i < defs.Count(); ++i)
            if (!SameName(saved[static_cast<std::size_t>(i)].name, defs[i].name)) return false;
        return true;
    });
}

// ---- field hints ----

TField* ControlDataField(const QObject* control) {
    // A control counts as bound only when it has both a "DataSource" leading to a dataset and a
    // "DataField" naming one of its fields; anything else gives null.
    TClientDataSet* dataSet = GridDataSet(control);
    if (!dataSet) return nullptr;
    const std::string name = PropertyText(control, "DataField");
    return name.empty() ? nullptr : FindFieldSafe(dataSet, name);
}

void SetFieldHints(QObject* form) {
    if (!form) return;
    QList<QObject*> components = form->findChildren<QObject*>();
    // findChildren returns the descendants at every depth but not the form itself, so the form is
    // added by hand.
    components.prepend(form);
    for (QObject* component : components) {
        const TField* field = ControlDataField(component);
        if (!field) continue;
        // Objects without a "toolTip" property, such as non-visual components, are passed over.
        const int index = component->metaObject()->indexOfProperty("toolTip");
        if (index < 0) continue;
        // The hint is a snapshot of the current record: name, type and size, then value. Moving to
        // another record does not update it; SetFieldHints has to be called again.
        const std::string hint =
            "Поле\r\n————\r\n" + field->FieldName() + "\r\n" + FieldTypeText(*field) + "\r\n" + FieldValueText(*field);
        component->metaObject()->property(index).write(component, QString::fromStdString(hint));
    }
}
