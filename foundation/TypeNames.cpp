/*
 * Demangles a type's name through the C++ ABI runtime.
 */
#include "foundation/TypeNames.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

std::string DemangledTypeName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, hence free as the deleter.
    const std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                           &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(type.name());
}
