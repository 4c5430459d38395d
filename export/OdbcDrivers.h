#pragma once
// The ODBC drivers that the driver manager (unixODBC) has registered on this machine.

#include <string>
#include <vector>

// Their names as registered ("PostgreSQL Unicode", "MariaDB Unicode"), in the manager's order;
// none when the manager cannot be asked.
std::vector<std::string> InstalledOdbcDrivers();
