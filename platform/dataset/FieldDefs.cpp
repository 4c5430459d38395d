/*
 * Splits field lists and keeps named definitions, as the member functions of one template shared
 * by fields and indexes. The Add methods fill in a definition and hand it to Append, which checks
 * the lock before storing it; Clear makes the same check. Lookups go through IndexOf, a linear
 * scan that ignores case, so the first of two equal names wins.
 */
#include "platform/dataset/FieldDefs.h"

#include "platform/TextCodec.h"

#include <stdexcept>

bool SameName(std::string_view a, std::string_view b) { return SameText(a, b); }

std::vector<std::string> SplitFieldList(std::string_view list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound is inclusive so that an empty last item is still visited: "a;" yields "a", then an
    // empty item at position 2 that is dropped.
    while (start <= list.size()) {
        std::size_t end = list.find_first_of(";,", start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view item = list.substr(start, end - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (!item.empty()) out.emplace_back(item);
        start = end + 1;
    }
    return out;
}

template <class Def>
void TNamedDefs<Def>::CheckUnlocked(const char* place) const {
    if (locked_) throw std::runtime_error(std::string(owner_) + "." + place + ": " + lockedWhy_);
}

template <class Def>
Def& TNamedDefs<Def>::Append(Def def) {
    CheckUnlocked("Add");
    defs_.push_back(std::move(def));
    // The reference points into the vector, so a later Append may invalidate it.
    return defs_.back();
}

template <class Def>
void TNamedDefs<Def>::Clear() {
    CheckUnlocked("Clear");
    defs_.clear();
}

template <class Def>
int TNamedDefs<Def>::IndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < defs_.size(); ++i)
        if (SameName(defs_[i].name, name)) return static_cast<int>(i);
    return -1;
}

template <class Def>
const Def* TNamedDefs<Def>::Find(std::string_view name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &defs_[i];
}

// The member functions are defined here and not in the header, so a further definition type needs
// its own line.
template class TNamedDefs<TFieldDef>;
template class TNamedDefs<TIndexDef>;

TFieldDef& TFieldDefs::Add(std::string name, TFieldType type, int size, bool required) {
    TFieldDef def;
    def.name = std::move(name);
    def.dataType = type;
    def.size = size;
    def.required = required;
    if (type == ftString || type == ftWideString) {
        if (def.size <= 0) def.size = 20;
    } else if (type == ftBCD) {
        // A BCD is held in ten-thousandths, hence at most 4 decimals.
        if (def.size <= 0 || def.size > 4) def.size = 4;
        def.precision = 18;
    } else if (!IsBlobType(type)) {
        def.size = 0;
    }
    return Append(std::move(def));
}

TIndexDef& TIndexDefs::Add(std::string name, std::string fields, TIndexOptions options) {
    TIndexDef def;
    def.name = std::move(name);
    def.fields = std::move(fields);
    def.options = options;
    return Append(std::move(def));
}
