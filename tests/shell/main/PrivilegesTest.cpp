// Privileges: none to change on Linux; the administrator is root or a member of "sudo" or
// "wheel", such a member's rights filtered (deny-only).
#include "shell/main/Privileges.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

TEST(Privileges, NoPrivilegeIsChangedAndEveryAnswerIsFalse) {
    std::vector<std::string> names = StartPrivilegeNames();
    EXPECT_EQ(names, (std::vector<std::string>{"SeDebugPrivilege", "SeSecurityPrivilege", "SeTakeOwnershipPrivilege",
                                               "SeChangeNotifyPrivilege", "SeImpersonatePrivilege",
                                               "SeCreateGlobalPrivilege"}));
    names.push_back("НеизвестнаяПривилегия");
    names.push_back("");
    for (const std::string& name : names) {
        EXPECT_FALSE(SetPrivilege(name, true)) << name;
        EXPECT_FALSE(SetPrivilege(name, false)) << name;
    }
    const uid_t user = geteuid();
    EnableStartPrivileges();
    EXPECT_EQ(geteuid(), user);
}

TEST(Privileges, AdministratorsAreRootAndTheMembersOfSudoOrWheel) {
    struct Case {
        uid_t user;
        std::vector<std::string> groups;
        bool admin;
        bool denyOnly;
    } cases[] = {
        {0, {"root"}, true, false},
        {0, {"root", "sudo"}, true, false},  // root is never filtered
        {1000, {"users", "sudo"}, true, true},
        {1000, {"wheel"}, true, true},
        {1000, {"users", "adm", "staff"}, false, false},
        {1000, {"Sudo", "wheels"}, false, false},  // exact names only
        {1000, {}, false, false},
    };
    for (const Case& c : cases) {
        bool denyOnly = !c.denyOnly;
        EXPECT_EQ(AdminMembership(c.user, c.groups, denyOnly), c.admin) << c.user;
        EXPECT_EQ(denyOnly, c.denyOnly) << c.user;
    }
}

TEST(Privileges, TheProcessIsAskedByItsOwnUser) {
    bool denyOnly = true;
    const bool admin = IsAdminMember(denyOnly);
    if (geteuid() == 0) {
        EXPECT_TRUE(admin);
        EXPECT_FALSE(denyOnly);
    } else {
        EXPECT_EQ(denyOnly, admin);  // a member who is not root is filtered
    }
}

}  // namespace
