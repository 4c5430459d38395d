/*
 * Splits at the first run of dots only: "a.b.c" gives "a" and "b.c".
 */
#include "ui/grid/DottedName.h"

void SplitDottedName(std::string_view name, std::string& first, std::string& rest) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        first.clear();
        rest = name;
        return;
    }
    // name must not view first's text, which changes before rest is read.
    first = name.substr(0, dot);
    const std::size_t after = name.find_first_not_of('.', dot);
    rest = after == std::string_view::npos ? std::string() : std::string(name.substr(after));
}
