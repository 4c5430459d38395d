#pragma once
// The readable name of a C++ type, as the exception logs of every layer name the class of what
// they caught ("std::runtime_error" rather than the compiler's mangled "St13runtime_error").

#include <string>
#include <typeinfo>

// The demangled name of the type; the compiler's own name when it cannot be demangled.
std::string DemangledTypeName(const std::type_info& type);
