#pragma once
// A handle that owns an entry of one of the launcher's process-wide lists (a window maker, a
// bounds observer) and takes it out when it goes, so that nothing registered outlives its owner.
// Release drops the entry of that id; the default handle holds none. Move-only. User-interface
// thread only, as the lists are.

#include <cstdint>
#include <utility>

template <void (*Release)(std::uint64_t id)>
class TOwnedEntry {
public:
    TOwnedEntry() = default;
    explicit TOwnedEntry(std::uint64_t id) : id_(id) {}
    ~TOwnedEntry() {
        if (id_ != 0) Release(id_);
    }
    TOwnedEntry(TOwnedEntry&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    TOwnedEntry& operator=(TOwnedEntry&& other) noexcept {
        if (this != &other) {
            TOwnedEntry gone(std::move(*this));
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    TOwnedEntry(const TOwnedEntry&) = delete;
    TOwnedEntry& operator=(const TOwnedEntry&) = delete;

    // Whether it holds an entry (a refused registration holds none).
    bool Held() const { return id_ != 0; }

private:
    std::uint64_t id_ = 0;
};
