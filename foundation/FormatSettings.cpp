#include "foundation/FormatSettings.h"

#include <QLocale>
#include <atomic>
#include <mutex>

namespace {
std::atomic<char> gDecimal{'.'};
std::atomic<char> gTime{':'};
std::mutex gCurrencyLock;  // guards gCurrency: a string cannot be swapped atomically
std::string gCurrency;
std::mutex gThousandLock;  // guards gThousand: a string cannot be swapped atomically
// The interface is Russian whatever locale the process runs in: digits are grouped by the
// Russian locale's non-breaking space.
std::string gThousand = "\u00A0";
}  // namespace

char FormatDecimalSeparator() { return gDecimal.load(); }
void SetFormatDecimalSeparator(char c) { gDecimal.store(c); }
char FormatTimeSeparator() { return gTime.load(); }
void SetFormatTimeSeparator(char c) { gTime.store(c); }

std::string FormatCurrencyString() {
    std::lock_guard<std::mutex> g(gCurrencyLock);
    return gCurrency;
}

void SetFormatCurrencyString(const std::string& s) {
    std::lock_guard<std::mutex> g(gCurrencyLock);
    gCurrency = s;
}

std::string FormatThousandSeparator() {
    std::lock_guard<std::mutex> g(gThousandLock);
    return gThousand;
}

void SetFormatThousandSeparator(const std::string& s) {
    std::lock_guard<std::mutex> g(gThousandLock);
    gThousand = s;
}

char LocaleDecimalSeparator() {
    const QString sep = QLocale::system().decimalPoint();
    if (sep.size() == 1 && sep.at(0).unicode() < 0x80) return static_cast<char>(sep.at(0).unicode());
    return '.';
}
