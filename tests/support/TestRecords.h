#pragma once
// Records for the test application server to write, for the programs that link it.

#include <string>
#include <utility>

#include "tests/appserver/AppRecord.h"

namespace testsupport {

// A record of class and type with data, every other field at its default.
inline appserver::RecordSpec Spec(std::string clas, std::string tip, std::string data = {}) {
    appserver::RecordSpec r;
    r.clas = std::move(clas);
    r.tip = std::move(tip);
    r.data = std::move(data);
    return r;
}

}  // namespace testsupport
