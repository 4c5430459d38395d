#pragma once
// Splitting a dotted object name of the external database ("dbo.Table") into its owner and
// the rest.

#include <string>
#include <string_view>

// Without a dot: first is empty and rest is the name. Otherwise first is the text before the
// first dot and rest the text after the run of dots that starts there: "a..b" gives "a" and
// "b", ".x" gives "" and "x".
void SplitDottedName(std::string_view name, std::string& first, std::string& rest);
