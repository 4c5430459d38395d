#pragma once
// Field and index definitions of a dataset. Before a dataset is created they are the
// caller's to fill; once it is open they describe its data and are locked (indexes are
// then added and deleted through the dataset).

#include "platform/dataset/FieldType.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TFieldDef {
    std::string name;
    TFieldType dataType = ftUnknown;
    int size = 0;       // characters of a string; decimals of a BCD
    int precision = 0;  // digits of a BCD
    bool required = false;
    bool readOnly = false;
};

// Definitions under names that compare without regard to case, locked while the dataset
// that they describe is open.
template <class Def>
class TNamedDefs {
public:
    void Clear();
    int Count() const { return static_cast<int>(defs_.size()); }
    // Definitions are changed through what Add returns, before the dataset is created.
    const Def& operator[](int i) const { return defs_.at(i); }
    // Case-insensitive; -1 when missing.
    int IndexOf(std::string_view name) const;
    const Def* Find(std::string_view name) const;
    const std::vector<Def>& Items() const { return defs_; }

    bool Locked() const { return locked_; }
    void SetLocked(bool locked) { locked_ = locked; }
    // Used by the dataset to mirror the definitions of its data.
    void Assign(std::vector<Def> defs) { defs_ = std::move(defs); }

protected:
    // owner and lockedWhy lead and end the refusal of a change while locked.
    TNamedDefs(const char* owner, const char* lockedWhy) : owner_(owner), lockedWhy_(lockedWhy) {}
    // Adds def after checking that the definitions may change.
    Def& Append(Def def);

private:
    void CheckUnlocked(const char* place) const;

    std::vector<Def> defs_;
    bool locked_ = false;
    const char* owner_;
    const char* lockedWhy_;
};

class TFieldDefs : public TNamedDefs<TFieldDef> {
public:
    TFieldDefs() : TNamedDefs("TFieldDefs", "набор данных открыт, его поля изменить нельзя") {}
    // A string of size 0 gets the toolkit's default of 20 characters; a BCD without
    // precision is BCD(18,4).
    TFieldDef& Add(std::string name, TFieldType type, int size = 0, bool required = false);
};

enum TIndexOption : std::uint8_t {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,       // every field descending
    ixCaseInsensitive = 8,  // every text field without regard to case
};
using TIndexOptions = std::uint8_t;

struct TIndexDef {
    std::string name;
    std::string fields;         // field names joined by ';'
    std::string descFields;     // those of them that sort descending
    std::string caseInsFields;  // those of them that compare without regard to case
    TIndexOptions options = 0;
};

class TIndexDefs : public TNamedDefs<TIndexDef> {
public:
    TIndexDefs() : TNamedDefs("TIndexDefs", "набор данных открыт, индексы меняются через AddIndex и DeleteIndex") {}
    TIndexDef& Add(std::string name, std::string fields, TIndexOptions options = 0);
};

// Splits a list of field names at ';' (and ','), trimming blanks and dropping empty items.
std::vector<std::string> SplitFieldList(std::string_view list);
// Case-insensitive comparison of names (ASCII and Cyrillic letters).
bool SameName(std::string_view a, std::string_view b);
