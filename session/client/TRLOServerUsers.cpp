/*
 * Keeps the users in the order they were added, builds each one's settings line on the way in, and
 * looks them up by index or by name and password.
 */
#include "session/client/TRLOServerUsers.h"

#include "session/client/cfg_values.h"

const TRLOServerUser* TRLOServerUsers::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return users_[static_cast<std::size_t>(index)].get();
}

const TRLOServerUser& TRLOServerUsers::Add(const std::string& name, const std::string& password, char option,
                                           std::int32_t limit) {
    auto user = std::make_unique<TRLOServerUser>();
    user->name = name;
    user->password = password;
    user->option = option;
    user->limit = limit;
    std::string stored;
    // Encoding can raise, so it comes before push_back and a failure leaves the list as it was.
    // With limit 3 the line is "3=" and the encoded "name:password".
    cfg_value_encode(name + ":" + password, option, stored);
    user->line = std::to_string(limit) + "=" + stored;
    users_.push_back(std::move(user));
    return *users_.back();
}

bool TRLOServerUsers::Exists(const std::string& name, const std::string& password) const {
    for (const auto& user : users_)
        if (user->name == name && user->password == password) return true;
    return false;
}
