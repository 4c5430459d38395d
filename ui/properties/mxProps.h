#pragma once
// Typed properties: one named value that the property grid edits, the property list reads and
// writes as text, and the filter builder turns into conditions. The base class holds the value
// as a variant; each kind class decides how values convert from and to text, what a failed
// conversion falls back to, which choices the grid offers and which dialog edits the value.
// A conversion never raises: it falls back to the kind's default.

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/mxTypes.h"
#include "platform/Variant.h"
#include "ui/properties/PropKind.h"

class QDateTimeEdit;
class QLineEdit;
class TmxPropList;

class TmxBaseProp {
public:
    // The optional hook that may change the text of a value; display is true when a cell is drawn.
    using TOnGetText = std::function<void(TmxBaseProp& prop, std::string& text, bool display)>;

    virtual ~TmxBaseProp();
    TmxBaseProp(const TmxBaseProp&) = delete;
    TmxBaseProp& operator=(const TmxBaseProp&) = delete;

    TmxPropList* Owner = nullptr;
    TmxPropKind Kind = pkUnknown;
    std::uint16_t VarType = varUnknown;
    Variant Value;
    std::string Caption;
    std::string Name;
    bool ReadOnly = false;
    std::unique_ptr<QFont> Font;  // the font a pkFont property holds; none until one is chosen
    std::string CaptionTail;
    bool HasCaptionTail = false;
    TOnGetText OnGetText;
    bool Excluded = false;
    bool IsMacro = false;
    std::string MacroText;
    Variant DefaultValue;
    Variant Param;
    Variant PrevValue;
    std::string Text;

    virtual void SetKind(TmxPropKind kind);
    virtual Variant GetValue() const;
    virtual void SetValue(const Variant& value);
    // The base constructor's steps; the list's factory runs them once the object has its class,
    // so that the kind's own conversion applies to the first value.
    virtual void Create(TmxPropList* owner, std::string_view caption, std::string_view name, const Variant& value);
    // The values the grid offers; kinds that offer some clear strings first.
    virtual void GetValues(TStrArray* strings) const;
    // The value from typed text; false (value and text unchanged) when the kind rejects it.
    virtual bool SetAsText(const std::string& text);
    virtual std::string ValueToText(const Variant& value) const;
    virtual bool IsNull() const;
    virtual bool IsEmpty() const;
    virtual bool IsClear() const;
    virtual Variant GetAsVarType() const;
    virtual bool GetAsBoolean() const;
    virtual std::string GetAsString() const;
    virtual std::int32_t GetAsInteger() const;
    virtual std::string GetAsIntText() const;
    virtual double GetAsFloat() const;
    virtual TDateTime GetAsDate() const;
    virtual Currency GetAsCurrency() const;
    virtual std::string GetAsFloatText() const;
    virtual std::string GetDisplayText(const std::string& format) const;

    void SetCaption(std::string_view caption);
    void SetReadOnly(bool readOnly);
    // The grid's commit: SetAsText with what was typed.
    bool ApplyText();

protected:
    TmxBaseProp() = default;
    // The default value as the kind's type: where conversions start.
    TDateTime DefaultDate() const;
};

// GetAsString, then the text hook when one is set.
std::string GetValueText(TmxBaseProp& prop, bool display);

// Shortest text of a double with the program's decimal separator.
std::string PropFloatText(double value);
// A whole number: decimal (with sign) or "$" and hexadecimal digits, 32 bits.
bool ParsePropInteger(std::string_view text, std::int32_t& value);
// A number written with the program's decimal separator (an exponent allowed).
bool ParsePropFloat(std::string_view text, double& value);
// A colour identifier or "$" and hexadecimal digits.
bool ParseColorText(std::string_view text, std::int32_t& color);
// A charset identifier or a whole number below 256.
bool ParseCharsetText(std::string_view text, int& charset);

class TmxAliasProp : public TmxBaseProp {
public:
    TmxAliasProp();
};

class TmxStringProp : public TmxBaseProp {
public:
    TmxStringProp();
};

class TmxTablenameProp : public TmxBaseProp {
public:
    TmxTablenameProp();
};

class TmxFileProp : public TmxBaseProp {
public:
    TmxFileProp();
    // An open-file dialog; the chosen path (relative to the program's folder when Relative)
    // becomes the value. True when a file was chosen.
    bool Browse();

    bool Relative = false;
    QString DialogTitle = "Select file";
    QString InitialDir;
    QString DefaultExt;
    QString Filter = "Any file (*.*)|*.*";
    int FilterIndex = 0;
    bool DialogNoChangeDir = true;  // the dialog options: the working folder stays, the dialog sizes
    bool DialogEnableSizing = true;
};

class TmxRelativeFileProp : public TmxFileProp {
public:
    TmxRelativeFileProp();
};

class TmxAliasRelativeFileProp : public TmxRelativeFileProp {
public:
    TmxAliasRelativeFileProp();
};

class TmxAliasFileProp : public TmxFileProp {
public:
    TmxAliasFileProp();
};

class TmxFolderProp : public TmxBaseProp {
public:
    TmxFolderProp();
    // A folder dialog; the chosen folder (relative to the program's folder when Relative)
    // becomes the value. True when a folder was chosen.
    bool Browse();

    bool Relative = false;
    QString BrowseTitle;
    std::uint16_t BrowseOptions = 0x0009;  // bit 0 folders of the file system only, bit 3 their ancestors
    QString ItemIdList;                    // the last folder chosen; empty before
};

class TmxRelativeFolderProp : public TmxFolderProp {
public:
    TmxRelativeFolderProp();
};

class TmxBooleanProp : public TmxBaseProp {
public:
    TmxBooleanProp();
    void SetValue(const Variant& value) override;
    void GetValues(TStrArray* strings) const override;
    bool SetAsText(const std::string& text) override;
    std::string ValueToText(const Variant& value) const override;
    std::string GetAsString() const override;
};

class TmxIntegerProp : public TmxBaseProp {
public:
    TmxIntegerProp();
    void SetValue(const Variant& value) override;
    bool SetAsText(const std::string& text) override;
    std::string GetAsString() const override;
};

class TmxDoubleProp : public TmxBaseProp {
public:
    TmxDoubleProp();
    void SetValue(const Variant& value) override;
    bool SetAsText(const std::string& text) override;
    std::string ValueToText(const Variant& value) const override;
    std::string GetAsString() const override;
};

class TmxColorProp : public TmxBaseProp {
public:
    TmxColorProp();
    void SetValue(const Variant& value) override;
    void GetValues(TStrArray* strings) const override;
    bool SetAsText(const std::string& text) override;
    std::string ValueToText(const Variant& value) const override;
    std::string GetAsString() const override;
    // The colour dialog with the current colour; the chosen colour becomes the value.
    bool Pick();

    TStrArray CustomColors;  // "ColorA=RRGGBB" .. "ColorP=RRGGBB" as the colour dialog keeps them
    bool Framed = false;
};

class TmxFontProp : public TmxBaseProp {
public:
    TmxFontProp();
    void SetValue(const Variant& value) override;
    // The font dialog; the chosen font is held (the value stays "(TFont)").
    bool Pick();
    QFont GetFont() const;
    void SetFont(const QFont& font);
};

class TmxFontNameProp : public TmxBaseProp {
public:
    TmxFontNameProp();
    void SetValue(const Variant& value) override;
    void GetValues(TStrArray* strings) const override;
};

class TmxFontCharsetProp : public TmxBaseProp {
public:
    TmxFontCharsetProp();
    void SetValue(const Variant& value) override;
    void GetValues(TStrArray* strings) const override;
    bool SetAsText(const std::string& text) override;
    std::string ValueToText(const Variant& value) const override;
    std::string GetAsString() const override;
};

class TmxDateProp : public TmxBaseProp {
public:
    TmxDateProp();
    void SetValue(const Variant& value) override;
    bool SetAsText(const std::string& text) override;
    std::string GetAsString() const override;
    std::string GetDisplayText(const std::string& format) const override;
    // Opens the picker's calendar on the value's date; the choice arrives in PickerCloseUp.
    bool DropDown(QDateTimeEdit* picker, QLineEdit* edit);
    void PickerCloseUp();

    QDateTimeEdit* Picker = nullptr;  // set only while a calendar is open
    QLineEdit* PickerEdit = nullptr;
};

class TmxDateXProp : public TmxBaseProp {
public:
    TmxDateXProp();
};

class TmxTimeProp : public TmxBaseProp {
public:
    TmxTimeProp();
    void SetValue(const Variant& value) override;
    std::string ValueToText(const Variant& value) const override;
    std::string GetAsString() const override;
    std::string GetDisplayText(const std::string& format) const override;
    // The fraction of a day of 1 to 3 whole numbers (hours, minutes, seconds); 0 otherwise.
    static TDateTime ParseTime(std::string_view text);
};

class TmxTimesProp : public TmxBaseProp {
public:
    TmxTimesProp();
    void SetValue(const Variant& value) override;
    std::string ValueToText(const Variant& value) const override;
    std::string GetAsString() const override;
    std::string GetDisplayText(const std::string& format) const override;
    // As TmxTimeProp.ParseTime, and 4 numbers with milliseconds.
    static TDateTime ParseTime(std::string_view text);
};

// The field-bound kinds: a value that may be chosen from the rows a select text gives.
class TmxFieldBaseProp : public TmxBaseProp {
public:
    // Chooses a value; answers true when one was chosen, assigned says it was set already.
    using TOnSelectField = std::function<bool(TmxBaseProp& sender, Variant& value, bool& assigned)>;

    virtual bool EditField();

    TOnSelectField OnSelect;
    std::string SelectInfo;
    std::string SelectTemplate;
    std::string SelectText;
};

class TmxAliasFieldProp : public TmxFieldBaseProp {
public:
    TmxAliasFieldProp();
};

class TmxSQuotedAliasFieldProp : public TmxFieldBaseProp {
public:
    TmxSQuotedAliasFieldProp();
    std::string GetAsString() const override;
};

class TmxDQuotedAliasFieldProp : public TmxFieldBaseProp {
public:
    TmxDQuotedAliasFieldProp();
    std::string GetAsString() const override;
};

class TmxStringFieldProp : public TmxFieldBaseProp {
public:
    TmxStringFieldProp();
};

class TmxIntegerFieldProp : public TmxFieldBaseProp {
public:
    TmxIntegerFieldProp();
    void SetValue(const Variant& value) override;
    bool SetAsText(const std::string& text) override;
    std::string GetAsString() const override;
};

class TmxDoubleFieldProp : public TmxFieldBaseProp {
public:
    TmxDoubleFieldProp();
    void SetValue(const Variant& value) override;
    bool SetAsText(const std::string& text) override;
    std::string ValueToText(const Variant& value) const override;
    std::string GetAsString() const override;
};

class TmxDateFieldProp : public TmxFieldBaseProp {
public:
    TmxDateFieldProp();
    void SetValue(const Variant& value) override;
    std::string ValueToText(const Variant& value) const override;
    std::string GetAsString() const override;
};

class TmxTimeFieldProp : public TmxFieldBaseProp {
public:
    TmxTimeFieldProp();
    void SetValue(const Variant& value) override;
    std::string ValueToText(const Variant& value) const override;
    std::string GetAsString() const override;
};

class TmxDateTimeFieldProp : public TmxFieldBaseProp {
public:
    TmxDateTimeFieldProp();
    void SetValue(const Variant& value) override;
    std::string ValueToText(const Variant& value) const override;
    std::string GetAsString() const override;
};

class TmxComboProp : public TmxBaseProp {
public:
    TmxComboProp();
    void GetValues(TStrArray* strings) const override;

    TStrArray Items;  // "name=value"
};

class TmxAliasComboProp : public TmxComboProp {
public:
    TmxAliasComboProp();
};

// The items of a quoted alias list without their quotes: the text split at commas outside
// quotes, trimmed, empty pieces dropped, one pair of enclosing quotes removed (with the doubled
// quotes of that kind inside made single).
TStrArray QuotedListItems(std::string_view text);
// The value of the first item whose name equals the value's text (case-insensitive), else
// the value's text.
std::string ComboMappedText(const TmxComboProp& prop);
// The item's name and value: split at the first "=", both trimmed.
void SplitComboItem(std::string_view item, std::string& name, std::string& value);

// A new property of the kind's class, created with the owner, caption, name and value; none
// for pkUnknown and pkLast.
std::unique_ptr<TmxBaseProp> NewProp(TmxPropKind kind, TmxPropList* owner, std::string_view caption,
                                     std::string_view name, const Variant& value);
