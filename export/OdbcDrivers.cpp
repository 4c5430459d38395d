/*
 * Asks the ODBC driver manager for its registered drivers through a short-lived environment handle
 * and collects their names, ending at the first call that gives no further entry.
 */
#include "export/OdbcDrivers.h"

// The driver manager's headers define Windows type names: they stay in this file.
#include <sql.h>
#include <sqlext.h>

std::vector<std::string> InstalledOdbcDrivers() {
    std::vector<std::string> drivers;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return drivers;
    // ODBC wants the version declared before the environment serves other calls; without it the
    // enumeration fails with a sequence error.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR name[256];
    SQLCHAR attributes[1024];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(
        SQLDrivers(env, direction, name, sizeof name, &nameLength, attributes, sizeof attributes, &attributesLength))) {
        drivers.emplace_back(reinterpret_cast<const char*>(name));
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return drivers;
}
