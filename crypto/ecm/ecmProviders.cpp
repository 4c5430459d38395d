/*
 * Keeps the provider rows in one constant table and answers questions about them by walking it
 * from the top. The look-ups by id and the labels go through EnabledRow, so a disabled row gives
 * the same answer as an id that is not in the table. CheckProviders walks the table itself because
 * it must also honour SkipCheck, and it logs the rows whose provider opens.
 */
#include "crypto/ecm/ecmProviders.h"

#include "crypto/CryptHelpers.h"
#include "crypto/ecm/ecmLog.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

#include <cstdio>

namespace {

using Lengths = std::array<TecmCSPKeyLength, 5>;

// The arrays have five slots whatever the list holds; slots not given are zero, so kDssLengths
// ends in three entries with Bits 0.
constexpr Lengths kRsaLengths = {{{512, 1, 0}, {1024, 1, 0}, {2048, 1, 1}, {3072, 1, 0}, {4096, 1, 0}}};
constexpr Lengths kDssLengths = {{{512, 1, 0}, {1024, 1, 1}}};
constexpr Lengths k512Only = {{{512, 1, 1}}};
constexpr Lengths k512And1024 = {{{512, 1, 1}, {1024, 1, 0}}};
constexpr Lengths k1024Only = {{{1024, 1, 1}}};

constexpr char kMsStrong[] = "Microsoft Strong Cryptographic Provider";
constexpr char kMsDssDh[] = "Microsoft Enhanced DSS and Diffie-Hellman Cryptographic Provider";

// Ids must stay unique among enabled rows, since the first match wins. With these flags the
// presence check tries ids 10, 20 and 30 only.
const std::array<TecmCSPObject, 12> kTable = {{
    {1, 1, 1, "RSA", kMsStrong, 1, kRsaLengths, kRsaLengths},
    {1, 1, -1, "RSA/RT", kMsStrong, 1, kRsaLengths, kRsaLengths},
    {1, 1, 2, "DSS/DH", kMsDssDh, 13, kDssLengths, kRsaLengths},
    {1, 1, -2, "DSS/DH/RT", kMsDssDh, 13, kDssLengths, kRsaLengths},
    {1, 0, 10, "VPN", "Infotecs Cryptographic Service Provider", 2, k512Only, k512Only},
    {0, 0, 11, "VPN/2012/512", "Infotecs GOST 2012/512 Cryptographic Service Provider", 77, k512And1024, k512Only},
    {0, 0, 12, "VPN/2012/1024", "Infotecs GOST 2012/1024 Cryptographic Service Provider", 78, k512And1024, k512Only},
    {1, 0, 20, "CP/2001", "Crypto-Pro GOST R 34.10-2001 Cryptographic Service Provider", 75, k512Only, k512Only},
    {0, 0, 21, "CP/2012", "Crypto-Pro GOST R 34.10-2012 Cryptographic Service Provider", 80, k512Only, k512Only},
    {0, 0, 22, "CP/2012/S", "Crypto-Pro GOST R 34.10-2012 Strong Cryptographic Service Provider", 81, k1024Only,
     k1024Only},
    {1, 0, 30, "VD/2001", "Validata GOST R 34.10-2001 CSP", 75, k512Only, k512Only},
    {0, 0, 31, "VD/2012", "Validata GOST R 34.10-2012 CSP", 75, k512Only, k512Only},
}};

// The pointer leads into the constant table, so callers may keep it. Id 11 gives null here, its
// row being disabled.
const TecmCSPObject* EnabledRow(std::int32_t id) {
    for (const TecmCSPObject& row : kTable)
        if (row.Enabled && row.Id == id) return &row;
    return nullptr;
}

// The hourglass while the providers are tried, in a program with a screen.
class BusyCursor {
public:
    // The cast gives null for a console program and when no application object exists; cursor
    // calls need a QGuiApplication.
    BusyCursor() : shown_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (shown_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~BusyCursor() {
        if (shown_) QGuiApplication::restoreOverrideCursor();
    }
    // Qt stacks override cursors, so a copy would restore once too often.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool shown_;
};

}  // namespace

const std::array<TecmCSPObject, 12>& EcmProviderTable() { return kTable; }

void CheckProviders() {
    BusyCursor busy;
    EcmLog("Проверка криптопровайдеров");
    for (const TecmCSPObject& row : kTable) {
        if (!row.Enabled || row.SkipCheck) continue;
        if (!CryptProviderAvailable(row.ProviderName, static_cast<std::uint32_t>(row.ProviderType))) continue;
        EcmLog(std::string("CSP: ") + row.ProviderName + " • " + std::to_string(row.ProviderType));
    }
}

std::string ProviderShortName(std::int32_t id, const std::string& def) {
    const TecmCSPObject* row = EnabledRow(id);
    return row ? row->ShortName : def;
}

// On false both output arguments keep their former values.
bool FindProviderById(std::int32_t id, std::string& providerName, std::uint32_t& providerType) {
    const TecmCSPObject* row = EnabledRow(id);
    if (!row) return false;
    providerName = row->ProviderName;
    providerType = static_cast<std::uint32_t>(row->ProviderType);
    return true;
}

std::string ProviderLabel(const std::string& user, std::int32_t id) { return user + ":" + ProviderShortName(id, "?"); }

// Ids 1 and 10 give "user:RSA:VPN". The ids are compared, not the names, so the disabled 11 and 12
// give "user:?:?".
std::string ProviderLabel(const std::string& user, std::int32_t signId, std::int32_t crypId) {
    if (signId == crypId) return ProviderLabel(user, signId);
    return user + ":" + ProviderShortName(signId, "?") + ":" + ProviderShortName(crypId, "?");
}

// A value out of range becomes 4096, not the nearer bound: 70000 gives 4096, while 1024 and 65536
// stay.
std::int32_t ClampPartSize(std::int32_t n) { return n < 1024 || n > 65536 ? 4096 : n; }
