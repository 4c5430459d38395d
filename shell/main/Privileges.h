#pragma once
// The process's privileges and the administrator question. Linux has no access-token
// privileges to ask for: a process has what its user and capabilities give it, and nothing
// here changes that. The administrator of a Linux machine is root, or a member of the group
// that may become root ("sudo" on Debian, "wheel" elsewhere); such a member is an administrator
// whose rights are filtered until it asks for them, as a Windows user whose Administrators
// membership is deny-only.

#include <string>
#include <sys/types.h>
#include <vector>

// Changes nothing and answers false: there is no token privilege to enable or disable.
bool SetPrivilege(const std::string& privilegeName, bool enable);

// The six privileges of the start, each through SetPrivilege; the answers are ignored.
void EnableStartPrivileges();
// The names EnableStartPrivileges asks for, in its order.
const std::vector<std::string>& StartPrivilegeNames();

// True for root (denyOnly false) and for a member of "sudo" or "wheel" who is not root
// (denyOnly true); false, denyOnly false, for anyone else. The process's effective user and
// groups.
bool IsAdminMember(bool& denyOnly);
// The same rule for an effective user id and the names of its groups.
bool AdminMembership(uid_t effectiveUser, const std::vector<std::string>& groupNames, bool& denyOnly);
