// The property list, its reader and writer and the alias substitution.

#include "ui/properties/mxPropList.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

#include "foundation/DebugLog.h"
#include "foundation/mxDateText.h"
#include "foundation/mxStrings.h"
#include "platform/Clock.h"
#include "platform/TextCodec.h"

namespace {

// Turns property-list text into typed property objects and back, and fills the select texts of
// field-bound properties. Loading passes from LoadFromFile through LoadFromText, LoadFromStrings
// and JoinLines to ParseLines, which splits an entry into fields, creates the property with
// AddProp and ends with ResolveAliases. Saving goes the other way: SaveToStrings builds the lines
// that SaveToFile encodes and writes. Both directions share the no-break-space pair below as the
// mark of a joined line break. ResolveAliases starts from SelectTemplate on each run, so it can be
// repeated after a value has changed.
constexpr std::string_view kNbsp = "\u00A0";
constexpr std::string_view kNbspPair = "\u00A0\u00A0";
// Property lists and alias files are small texts; anything larger is not one of them.
constexpr qint64 kMaxFileSize = 1024 * 1024;

// Without blanks and control characters (bytes up to 0x20) at both ends; no-break spaces stay.
std::string TrimControls(std::string_view text) {
    // The cast matters where char is signed: UTF-8 bytes above 0x7F would be negative there, pass
    // the test against 0x20 and be cut off.
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
    return std::string(text.substr(b, e - b));
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view by) {
    std::string result;
    StrReplace(text, find, by, result, true);
    return result;
}

// The fields of an entry: split at every ";" of the entry with ";;;;" appended, each trimmed
// of blanks, control characters and no-break spaces.
TStrArray EntryFields(const std::string& entry) {
    // The four added separators give at least five fields, so the kind field f[2] exists even for
    // an empty entry. An entry with a kind has two separators of its own, hence at least seven
    // fields, and ParseLines can read f[5] without a size check: "A;B;Date" gives A, B, Date and
    // four empty fields.
    const std::string text = entry + ";;;;";
    TStrArray fields;
    std::size_t start = 0;
    for (std::size_t semi = text.find(';'); semi != std::string::npos; semi = text.find(';', start)) {
        fields.push_back(TrimEx(std::string_view(text).substr(start, semi - start)));
        start = semi + 1;
    }
    fields.push_back(TrimEx(std::string_view(text).substr(start)));
    return fields;
}

// The kind of field 2 and whether a leading dash (minus, en dash, em dash) excludes it.
bool ReadKindField(const std::string& field, TmxPropKind& kind, bool& excluded) {
    // Counted in characters, not bytes. After Utf8Next, pos stands behind the dash, so "-Date"
    // looks up "Date" with excluded set. pkUnknown and pkLast are refused at the end because the
    // factory has no class for them.
    if (Utf8Length(field) < 3) return false;
    std::size_t pos = 0;
    const char32_t first = Utf8Next(field, pos);
    excluded = first == U'-' || first == U'\u2013' || first == U'\u2014';
    if (!PropKindFromName(std::string_view(field).substr(excluded ? pos : 0), kind)) return false;
    return kind != pkUnknown && kind != pkLast;
}

TDateTime Today() { return DateOf(ClockDateTime()); }

// A date macro "%Base%" or "%Base,N%": the base day by the process clock, N days on.
bool ReadDateMacro(const std::string& text, TDateTime& date, std::string& macroText) {
    if (Utf8Length(text) < 3 || text.front() != '%' || text.back() != '%') return false;
    TStrArray parts;
    StrSplit(std::string_view(text).substr(1, text.size() - 2), true, parts, ",");
    if (parts.empty()) return false;
    int year = 0, month = 0, day = 0;
    DecodeDate(Today(), year, month, day);
    if (SameText(parts[0], "Now") || SameText(parts[0], "Date"))
        date = Today();
    else if (SameText(parts[0], "FDay"))
        date = EncodeDate(year, month, 1);
    else if (SameText(parts[0], "LDay"))
        date = EncodeDate(year, month, DaysInAMonth(year, month));
    else
        return false;
    std::int32_t offset = 0;
    // "%FDay,-1%" gives the last day of the previous month; "%Date,x%" has no usable offset, gives
    // today and is remembered as "%Date%". The macro text is kept because GetSaveText writes it in
    // place of the computed date.
    if (parts.size() > 1 && ParsePropInteger(parts[1], offset)) {
        date += offset;
        macroText = "%" + parts[0] + "," + parts[1] + "%";
    } else {
        macroText = "%" + parts[0] + "%";
    }
    return true;
}

// The value text of a pkDate entry: a macro, a day offset, a date, else today.
std::string DateValueText(const std::string& field, bool& isMacro, std::string& macroText) {
    TDateTime date = 0;
    std::int32_t offset = 0;
    // The order decides the meaning: a plain "7" is seven days from today and does not reach
    // ParseDate. Unreadable or empty text becomes today.
    isMacro = ReadDateMacro(field, date, macroText);
    if (!isMacro) {
        if (ParsePropInteger(field, offset))
            date = Today() + offset;
        else if (!ParseDate(field, date))
            date = Today();
    }
    return DateToText(date);
}

bool IsAliasKind(TmxPropKind kind) {
    switch (kind) {
        case pkAlias:
        case pkAliasFile:
        case pkAliasRelativeFile:
        case pkAliasField:
        case pkSQuotedAliasField:
        case pkDQuotedAliasField:
        case pkAliasCombo: return true;
        default: return false;
    }
}

// The text of an alias file: only a regular file of at most 1 MB is read; anything else
// contributes nothing.
std::string ReadAliasFile(const QString& path) {
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || info.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly)) {
        WriteLog(1, 0, "TmxPropList.ResolveAliases: файл псевдонима не прочитан: " + path.toStdString());
        return {};
    }
    return Cp1251ToUtf8(file.read(kMaxFileSize).toStdString());
}

// A last line that ends in a backslash or slash would continue into the next entry when read
// back; a closing ";" (an empty extra field) keeps it whole.
std::string Closed(std::string line) {
    // A value such as "C:\Data\" is saved with "\;" at its end, which JoinLines does not take for
    // a continuation.
    if (!line.empty() && (line.back() == '\\' || line.back() == '/')) line += ';';
    return line;
}

[[noreturn]] void RefuseFile(const std::string& fileName, const std::string& reason) {
    throw std::runtime_error("TmxPropList.LoadFromFile: Не удалось прочитать список свойств " + fileName + ": " +
                             reason);
}

}  // namespace

TmxPropList::TmxPropList() = default;
TmxPropList::TmxPropList(TmxPropEditor* editor) : Editor(editor) {}
TmxPropList::~TmxPropList() = default;

void TmxPropList::Clear() {
    props_.clear();
    AliasNames.clear();
    AliasKinds.clear();
    AliasValues.clear();
}

TmxBaseProp* TmxPropList::Items(int index) const {
    return index >= 0 && index < Count() ? props_[static_cast<std::size_t>(index)].get() : nullptr;
}

TmxBaseProp* TmxPropList::AddProp(TmxPropKind kind, bool excluded, std::string_view caption, std::string_view name,
                                  const Variant& param, const Variant& value, bool isMacro, std::string_view macroText,
                                  bool readOnly) {
    // Create, called inside NewProp, resets the flags and the macro text, so they are set after
    // it. The list owns the result; the returned pointer survives further additions, because a
    // growing vector moves the owning pointers and not the objects, but it dies with Clear.
    std::unique_ptr<TmxBaseProp> prop = NewProp(kind, this, caption, name, value);
    if (!prop) return nullptr;
    prop->Excluded = excluded;
    prop->Param = param;
    prop->SetValue(value);  // so that PrevValue equals the value
    prop->IsMacro = isMacro;
    prop->MacroText = std::string(macroText);
    prop->ReadOnly = readOnly;
    props_.push_back(std::move(prop));
    return props_.back().get();
}

void TmxPropList::Assign(const TmxPropList& source) {
    // Clear would destroy the properties about to be copied.
    if (&source == this) return;
    Clear();
    for (const auto& from : source.props_) {
        TmxBaseProp* to = AddProp(from->Kind, from->Excluded, from->Caption, from->Name, from->Param, from->Value,
                                  from->IsMacro, from->MacroText, from->ReadOnly);
        // The same kind comes from the same factory branch, so the original has the class found
        // for the copy and the static casts hold. SelectText is copied as already resolved, while
        // the alias lists stay empty until ResolveAliases runs.
        if (auto* field = dynamic_cast<TmxFieldBaseProp*>(to)) {
            const auto& origin = static_cast<const TmxFieldBaseProp&>(*from);
            field->SelectInfo = origin.SelectInfo;
            field->SelectTemplate = origin.SelectTemplate;
            field->SelectText = origin.SelectText;
        } else if (auto* combo = dynamic_cast<TmxComboProp*>(to)) {
            combo->Items = static_cast<const TmxComboProp&>(*from).Items;
        }
    }
}

void TmxPropList::LoadFromFile(const std::string& fileName, bool withValues) {
    const QString path = QString::fromStdString(fileName);
    const QFileInfo info(path);
    if (!info.exists()) {
        Clear();
        return;
    }
    // The refusals throw before LoadFromText is reached, and the old properties are cleared only
    // further down that path, in ParseLines.
    if (!info.isFile()) RefuseFile(fileName, "это не обычный файл");
    if (info.size() > kMaxFileSize) RefuseFile(fileName, "файл больше 1 МБ");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        RefuseFile(fileName, file.error() == QFileDevice::PermissionsError ? "нет доступа" : "файл не открывается");
    }
    // One byte over the limit is requested so that a file that grew after the size check is still
    // noticed. Exactly 1 MB passes.
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError) RefuseFile(fileName, "ошибка чтения");
    if (bytes.size() > kMaxFileSize) RefuseFile(fileName, "файл больше 1 МБ");
    if (bytes.contains('\0')) RefuseFile(fileName, "в файле нулевой байт");
    LoadFromText(Cp1251ToUtf8(bytes.toStdString()), withValues);
}

void TmxPropList::LoadFromText(std::string_view text, bool withValues) {
    TStrArray lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        // CR LF counts as one break; without this step the LF would add an empty line and cut a
        // continued entry short.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    LoadFromStrings(lines, withValues);
}

void TmxPropList::LoadFromStrings(const TStrArray& lines, bool withValues) { ParseLines(JoinLines(lines), withValues); }

TStrArray TmxPropList::JoinLines(const TStrArray& lines) {
    TStrArray entries;
    std::string gathered;
    bool continued = false;
    for (const std::string& line : lines) {
        std::string trimmed = TrimControls(line);
        // One mark is removed and the rest trimmed again before the pair is added. "A; B; \"
        // followed by "Date" becomes "A; B;", the pair and "Date"; EntryFields then trims the pair
        // off the field's start. Between two lines of a select template it stays and records the
        // break.
        if (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) {
            trimmed.pop_back();
            gathered += TrimControls(trimmed);
            gathered += kNbspPair;
            continued = true;
            continue;
        }
        entries.push_back(continued ? gathered + trimmed : trimmed);
        gathered.clear();
        continued = false;
    }
    // Input that ends inside a continuation: the entry closes with what it gathered.
    if (continued) entries.push_back(gathered);
    return entries;
}

void TmxPropList::ParseLines(const TStrArray& entries, bool withValues) {
    Clear();
    for (const std::string& entry : entries) {
        const TStrArray f = EntryFields(entry);
        TmxPropKind kind = pkUnknown;
        bool excluded = false;
        // Entries without a known kind are dropped silently, among them the blank lines
        // SaveToStrings puts after each property.
        if (!ReadKindField(f[2], kind, excluded)) continue;
        bool isMacro = false;
        std::string macroText;
        std::string valueText;
        // Without values the value text stays empty, but Param receives the raw field either way.
        if (withValues) valueText = kind == pkDate ? DateValueText(f[3], isMacro, macroText) : f[3];
        TmxBaseProp* prop =
            AddProp(kind, excluded, f[0], f[1], Variant(f[3]), Variant(valueText), isMacro, macroText, false);
        if (auto* field = dynamic_cast<TmxFieldBaseProp*>(prop)) {
            field->SelectInfo = f[4];
            field->SelectTemplate = f[5];
            // Has to be set before the closing ResolveAliases, which passes over fields whose
            // SelectText is empty.
            field->SelectText = TrimEx(ReplaceAll(f[5], kNbsp, " "));
        } else if (auto* combo = dynamic_cast<TmxComboProp*>(prop)) {
            combo->Items.clear();
            // Choices start at the fifth field. Those without a name, including the padding from
            // EntryFields, are dropped.
            for (std::size_t i = 4; i < f.size(); ++i) {
                std::string name, value;
                SplitComboItem(f[i], name, value);
                if (!name.empty()) combo->Items.push_back(name + "=" + value);
            }
        }
    }
    ResolveAliases(nullptr);
}

void TmxPropList::ResolveAliases(TmxBaseProp* prop) {
    AliasNames.clear();
    AliasKinds.clear();
    AliasValues.clear();
    // The aliases are gathered from the whole list even when a single prop is asked for, since its
    // template may name any of them.
    for (const auto& p : props_) {
        if (!IsAliasKind(p->Kind) || p->Name.empty()) continue;
        AliasNames.push_back(p->Name);
        AliasKinds.push_back(p->Kind);
        const auto* combo = dynamic_cast<const TmxComboProp*>(p.get());
        AliasValues.push_back(combo != nullptr ? ComboMappedText(*combo) : p->GetAsString());
    }
    const bool substitute = !AliasNames.empty() && AliasNames.size() == AliasValues.size();
    for (const auto& p : props_) {
        if (prop != nullptr && p.get() != prop) continue;
        auto* field = dynamic_cast<TmxFieldBaseProp*>(p.get());
        if (field == nullptr || field->SelectText.empty()) continue;
        // Starting from the template, not from the last SelectText, matters: there the alias names
        // are already replaced, and a changed value could no longer get in.
        std::string text = TrimEx(ReplaceAll(field->SelectTemplate, kNbsp, " "));
        for (std::size_t i = 0; substitute && i < AliasNames.size(); ++i) {
            std::string value = AliasValues[i];
            // For the file kinds the value is a path, resolved against the process's current
            // directory when relative; the file's text takes its place.
            if ((AliasKinds[i] == pkAliasFile || AliasKinds[i] == pkAliasRelativeFile) && !value.empty())
                value = ReadAliasFile(QFileInfo(QString::fromStdString(value)).absoluteFilePath());
            // Aliases are applied in list order to the running text, so a later alias named inside
            // an earlier value is replaced too, while an earlier name brought in by a later value
            // stays.
            text = ReplaceAll(text, AliasNames[i], value);
        }
        field->SelectText = ReplaceAll(text, "<ARCHIVE>..", "");
    }
}

std::string GetSaveText(const TmxBaseProp& prop) {
    if (prop.IsMacro) return prop.MacroText;
    std::int32_t offset = 0;
    // Param holds the field as read, so an offset of 7 is saved as 7 and counts from the day of
    // the next load instead of being fixed to one date.
    if (prop.Kind == pkDate && ParsePropInteger(prop.Param.ToString(), offset)) return std::to_string(offset);
    return prop.GetAsString();
}

TStrArray TmxPropList::SaveToStrings() const {
    TStrArray lines;
    for (const auto& p : props_) {
        const std::string header = p->Caption + "; " + p->Name + "; " + (p->Excluded ? "-" : "") +
                                   std::string(PropKindName(p->Kind)) + "; " + GetSaveText(*p);
        if (const auto* field = dynamic_cast<const TmxFieldBaseProp*>(p.get())) {
            TStrArray templateLines;
            if (!field->SelectTemplate.empty()) StrSplit(field->SelectTemplate, false, templateLines, kNbspPair);
            // With info "I" and a template of two lines this writes the header, "I; \", "first \"
            // and "second", which JoinLines puts together again with the same pairs. An empty
            // template has its own branch because back() needs at least one line.
            lines.push_back(header + "; \\");
            if (templateLines.empty()) {
                lines.push_back(field->SelectInfo + "; ");
            } else {
                lines.push_back(field->SelectInfo + "; \\");
                for (std::size_t i = 0; i + 1 < templateLines.size(); ++i) lines.push_back(templateLines[i] + " \\");
                lines.push_back(Closed(templateLines.back()));
            }
        } else if (const auto* combo = dynamic_cast<const TmxComboProp*>(p.get()); combo && !combo->Items.empty()) {
            lines.push_back(header + "; \\");
            for (std::size_t i = 0; i + 1 < combo->Items.size(); ++i) lines.push_back(combo->Items[i] + "; \\");
            lines.push_back(Closed(combo->Items.back()));
        } else {
            lines.push_back(Closed(header));
        }
        lines.emplace_back();
    }
    return lines;
}

void TmxPropList::SaveToFile(const std::string& fileName) const {
    std::string text;
    for (const std::string& line : SaveToStrings()) text += line + "\r\n";
    const std::string bytes = Utf8ToCp1251(text);
    QSaveFile file(QString::fromStdString(fileName));
    // The write is buffered: a failure may show only at the flush, and the old file must stay
    // whole then, so the temporary file is dropped instead of committed.
    const bool written =
        file.open(QIODevice::WriteOnly) &&
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) &&
        file.flush();
    if (!written) file.cancelWriting();
    if (!written || !file.commit()) {
        throw std::runtime_error("TmxPropList.SaveToFile: Не удалось записать список свойств " + fileName);
    }
}
