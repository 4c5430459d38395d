/*
 * Answers whether the process runs as an administrator by collecting the names of its groups and
 * applying one rule to them and the effective user. The privilege calls change nothing.
 */
#include "shell/main/Privileges.h"

#include <grp.h>
#include <cerrno>
#include <unistd.h>

#include <algorithm>

bool SetPrivilege(const std::string& /*privilegeName*/, bool /*enable*/) { return false; }

const std::vector<std::string>& StartPrivilegeNames() {
    static const std::vector<std::string> names{"SeDebugPrivilege",         "SeSecurityPrivilege",
                                                "SeTakeOwnershipPrivilege", "SeChangeNotifyPrivilege",
                                                "SeImpersonatePrivilege",   "SeCreateGlobalPrivilege"};
    return names;
}

void EnableStartPrivileges() {
    for (const std::string& name : StartPrivilegeNames()) SetPrivilege(name, true);
}

bool AdminMembership(uid_t effectiveUser, const std::vector<std::string>& groupNames, bool& denyOnly) {
    denyOnly = false;
    if (effectiveUser == 0) return true;
    const bool member = std::any_of(groupNames.begin(), groupNames.end(),
                                    [](const std::string& g) { return g == "sudo" || g == "wheel"; });
    denyOnly = member;
    return member;
}

bool IsAdminMember(bool& denyOnly) {
    // The first call just counts the groups. The spare element keeps the buffer non-empty: with 5
    // groups it has 6 places and 5 are offered. A failed count is taken as 0.
    std::vector<gid_t> ids(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)) + 1);
    const int n = getgroups(static_cast<int>(ids.size()) - 1, ids.data());
    ids.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    // The system's list may leave out the effective group; a duplicate does no harm to the name
    // test.
    ids.push_back(getegid());
    std::vector<std::string> names;
    for (gid_t id : ids) {
        // getgrgid_r with a buffer that grows until the entry fits.
        std::vector<char> buffer(1024);
        group entry{};
        group* found = nullptr;
        int rc;
        // Doubles from 1024 bytes up to 1 MiB; a group whose entry still does not fit is skipped.
        while ((rc = getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
               buffer.size() < (1u << 20))
            buffer.resize(buffer.size() * 2);
        if (rc == 0 && found && found->gr_name) names.emplace_back(found->gr_name);
    }
    return AdminMembership(geteuid(), names, denyOnly);
}
