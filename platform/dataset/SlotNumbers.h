#pragma once
// A number per row slot that follows from the slot until it is set otherwise (a sequence
// number, a generation). Storage comes a block of slots at a time, when a slot of the block
// first takes a number its slot does not give: the first deletion or out-of-place insert in
// a large loaded or appended table then costs one block of fresh memory, not one number per
// row at once (fresh pages are dear, far dearer than the writes).

#include <cstdint>
#include <memory>
#include <vector>

template <class T>
class SlotNumbers {
public:
    static constexpr unsigned kBlockShift = 12;
    static constexpr std::uint32_t kBlockSlots = 1u << kBlockShift;

    // Whether any slot has storage: until then every number is the implicit one.
    bool Stored() const { return stored_ > 0; }

    // implicit: the number a slot without storage has.
    T Get(std::uint32_t row, T implicit) const {
        const std::size_t b = row >> kBlockShift;
        return b < blocks_.size() && blocks_[b] ? blocks_[b][row & (kBlockSlots - 1)] : implicit;
    }

    // Sets a slot's number; implicitOf(slot) gives the numbers the rest of a new block keeps.
    // A number equal to the implicit one needs no block.
    template <class Implicit>
    void Put(std::uint32_t row, T value, const Implicit& implicitOf) {
        const std::size_t b = row >> kBlockShift;
        if ((b >= blocks_.size() || !blocks_[b]) && value == implicitOf(row)) return;
        Block(row, implicitOf)[row & (kBlockSlots - 1)] = value;
    }

    // Applies f to every stored number (the slots without storage keep the implicit one).
    template <class F>
    void ForEachStored(const F& f) {
        for (auto& block : blocks_)
            if (block)
                for (std::uint32_t k = 0; k < kBlockSlots; ++k) f(block[k]);
    }

    void Clear() {
        blocks_.clear();
        blocks_.shrink_to_fit();
        stored_ = 0;
    }

private:
    template <class Implicit>
    T* Block(std::uint32_t row, const Implicit& implicitOf) {
        const std::size_t b = row >> kBlockShift;
        if (b >= blocks_.size()) blocks_.resize(b + 1);
        if (!blocks_[b]) {
            auto fresh = std::make_unique_for_overwrite<T[]>(kBlockSlots);
            const std::uint32_t first = static_cast<std::uint32_t>(b) << kBlockShift;
            for (std::uint32_t k = 0; k < kBlockSlots; ++k) fresh[k] = implicitOf(first + k);
            blocks_[b] = std::move(fresh);
            ++stored_;
        }
        return blocks_[b].get();
    }

    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t stored_ = 0;  // blocks with storage
};
