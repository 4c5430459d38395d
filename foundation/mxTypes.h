#pragma once
// The shared array types that the split routines return and that every subsystem passes around.

#include <cstdint>
#include <string>
#include <vector>

using TStrArray = std::vector<std::string>;
using TIntArray = std::vector<std::int32_t>;
using TBooleanArray = std::vector<bool>;
