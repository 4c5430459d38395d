#pragma once
// The columns of a data grid (the toolkit's TDBGridColumns of TColumn, each with its
// TColumnTitle): which field each shows, how wide, aligned, coloured and titled. A grid
// without columns of its own builds one per field of its dataset (the default state);
// adding or assigning columns makes them the grid's own. A collection may also stand alone,
// as a copy of a grid's columns.
//
// User-interface thread only.

#include "ui/controls/VclTypes.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TColumn;
class TDBGridColumns;

// What changed in a column, for the views that show it.
enum class TColumnChange : std::uint8_t { Width, Visible, Title, Look, Field };

// What a column and its title each have of their look: alignment, colour and font. A change
// reaches the column's views as the kind of change the part was made with.
class TColumnLook {
public:
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);

protected:
    TColumnLook(TColumn& column, TColumnChange change, TColor color)
        : column_(column), change_(change), color_(color) {}
    // The source's look, without telling the views.
    void AssignLook(const TColumnLook& source);
    // Tells the column's views of a change of this part.
    void NotifyChanged() const;

private:
    template <class Value>
    void Set(Value& member, const Value& value);

    TColumn& column_;
    const TColumnChange change_;
    TAlignment alignment_ = taLeftJustify;
    TColor color_;
    TFont font_;
};

class TColumnTitle : public TColumnLook {
public:
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    void Assign(const TColumnTitle& source);

private:
    friend class TColumn;
    explicit TColumnTitle(TColumn& owner) : TColumnLook(owner, TColumnChange::Title, clBtnFace) {}

    std::string caption_;  // empty: the field name
};

class TColumn : public TColumnLook {
public:
    TColumn(const TColumn&) = delete;
    TColumn& operator=(const TColumn&) = delete;

    TDBGridColumns& Collection() const { return owner_; }
    // The position in the collection; setting it moves the column there.
    int Index() const;
    void SetIndex(int index);

    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& name);
    // Pixels: the width given, or else the one the collection's DefaultWidth measures for it (64
    // outside a grid). A given width of 0 or less shows the grid's default width.
    int Width() const;
    void SetWidth(int width);
    bool WidthGiven() const { return width_.has_value(); }
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    TColumnTitle& Title() { return title_; }
    const TColumnTitle& Title() const { return title_; }
    // The title's caption, or the field name when it has none.
    std::string TitleText() const;

    // Every property, the title's included.
    void Assign(const TColumn& source);

private:
    friend class TDBGridColumns;
    friend class TColumnLook;
    explicit TColumn(TDBGridColumns& owner)
        : TColumnLook(*this, TColumnChange::Look, clWindow), owner_(owner), title_(*this) {}
    void Changed(TColumnChange what);

    TDBGridColumns& owner_;
    std::string fieldName_;
    std::optional<int> width_;
    bool visible_ = true;
    TColumnTitle title_;
};

enum TDBGridColumnsState : std::uint8_t { csDefault, csCustomized };

class TDBGridColumns : public QObject {
    Q_OBJECT

public:
    explicit TDBGridColumns(QObject* parent = nullptr);
    ~TDBGridColumns() override;

    int Count() const { return static_cast<int>(items_.size()); }
    // Null outside 0..Count-1.
    TColumn* Items(int index) const;
    // A new column at the end; the columns become the grid's own.
    TColumn& Add();
    void Delete(int index);
    void Clear();
    // The source's columns, property by property; the state follows the source's.
    void Assign(const TDBGridColumns& source);
    void Move(int from, int to);

    // The width of a column that was given none: the grid that shows the columns measures its
    // field or title.
    std::function<int(const TColumn&)> DefaultWidth;

    // csDefault: one column per field, built by the grid; csCustomized: the grid's own.
    TDBGridColumnsState State() const { return state_; }
    void SetState(TDBGridColumnsState state) { state_ = state; }

    // Changes between them reach the views once, at the last EndUpdate.
    void BeginUpdate();
    void EndUpdate();

signals:
    // Columns were added, removed, moved or replaced.
    void ColumnsChanged();
    // A property of one column changed.
    void ColumnChanged(int index, TColumnChange what);

private:
    friend class TColumn;
    void StructureChanged();
    void PropertyChanged(const TColumn& column, TColumnChange what);

    std::vector<std::unique_ptr<TColumn>> items_;
    TDBGridColumnsState state_ = csDefault;
    int updates_ = 0;
    bool missed_ = false;
};
