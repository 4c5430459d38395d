#pragma once
// The ordered, owning list of typed properties and its text format: one property an entry,
// fields separated by ";", a line ending in "\" or "/" continued on the next (the break kept
// as two no-break spaces), date macros worked out from the process clock while loading, and
// the alias substitution that fills the select text of field-bound properties. Files are in
// code page 1251 with CR LF line ends.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/mxTypes.h"
#include "ui/properties/mxProps.h"

class TmxPropEditor;

class TmxPropList {
public:
    TmxPropList();
    explicit TmxPropList(TmxPropEditor* editor);
    ~TmxPropList();
    TmxPropList(const TmxPropList&) = delete;
    TmxPropList& operator=(const TmxPropList&) = delete;

    TmxPropEditor* Editor = nullptr;
    bool DupIdent = false;
    bool DupParamIdent = false;
    TStrArray AliasNames;
    std::vector<TmxPropKind> AliasKinds;  // parallel to AliasNames: each alias's kind
    TStrArray AliasValues;

    int Count() const { return static_cast<int>(props_.size()); }
    void Clear();
    // None outside 0 .. Count()-1.
    TmxBaseProp* Items(int index) const;
    TmxBaseProp* AddProp(TmxPropKind kind, bool excluded, std::string_view caption, std::string_view name,
                         const Variant& param, const Variant& value, bool isMacro, std::string_view macroText,
                         bool readOnly);
    void Assign(const TmxPropList& source);
    // A missing file empties the list. A file that cannot be read, holds a NUL byte or is larger
    // than 1 MB raises std::runtime_error and leaves the list as it was.
    void LoadFromFile(const std::string& fileName, bool withValues);
    void LoadFromText(std::string_view text, bool withValues);
    void LoadFromStrings(const TStrArray& lines, bool withValues);
    // Writes to a temporary file that then replaces the old one; raises std::runtime_error when
    // the file cannot be written, the old file staying whole.
    void SaveToFile(const std::string& fileName) const;
    // The lines that SaveToFile writes (UTF-8, without line ends).
    TStrArray SaveToStrings() const;
    // Recomputes the alias lists and the select text of prop, or of every field-bound property.
    void ResolveAliases(TmxBaseProp* prop = nullptr);
    void SetDupIdent(bool flag) { DupIdent = flag; }
    void SetDupParamIdent(bool flag) { DupParamIdent = flag; }

    // The entries of the lines, continuation lines joined.
    static TStrArray JoinLines(const TStrArray& lines);
    void ParseLines(const TStrArray& entries, bool withValues);

private:
    std::vector<std::unique_ptr<TmxBaseProp>> props_;
};

// The value text a property is saved with: the macro, a pkDate offset as read, or GetAsString.
std::string GetSaveText(const TmxBaseProp& prop);
