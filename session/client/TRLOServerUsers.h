#pragma once
// The users that may read the log remotely, each with the most connections it may hold at
// once. Each user keeps the line that stands for it in the settings section "RLOUsers": the
// limit, "=" and the user's name and password as one configuration value.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TRLOServerUser {
    std::string name;
    std::string password;
    std::int32_t limit = 0;
    char option = 0;   // the configuration value's tag that the line is built with
    std::string line;  // the settings line
};

class TRLOServerUsers {
public:
    TRLOServerUsers() = default;
    TRLOServerUsers(const TRLOServerUsers&) = delete;
    TRLOServerUsers& operator=(const TRLOServerUsers&) = delete;

    void Clear() { users_.clear(); }
    std::int32_t Count() const { return static_cast<std::int32_t>(users_.size()); }
    // The user at index; nullptr outside 0..Count()-1.
    const TRLOServerUser* GetItem(std::int32_t index) const;
    // Builds the user's settings line; raises (std::runtime_error) when the value cannot be
    // enciphered, and the user is not added.
    const TRLOServerUser& Add(const std::string& name, const std::string& password, char option, std::int32_t limit);
    // A user of exactly this name and password (letter case counts).
    bool Exists(const std::string& name, const std::string& password) const;

private:
    std::vector<std::unique_ptr<TRLOServerUser>> users_;
};
