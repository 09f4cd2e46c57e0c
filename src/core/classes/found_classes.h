#pragma once

// The set of distinct classes that the class search's threads find, sharded
// so that the threads rarely wait for each other.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace rarure {

// The distinct classes the threads have found, as ascending lists of
// descriptions. A class is found again from each of its members, so most
// insertions are repeats; the set is cut into shards by hash, each with its
// own lock, and each shard's open-addressing table of (hash tag, entry)
// answers the repeats with few memory reads and no allocation. Members and
// entries are kept in blocks that never move, so that growing copies nothing.
class FoundClasses {
public:
    static constexpr int kShards = 64;

    // Adds the class [first, last) unless it is there already; any thread
    // may call it. The memory the set takes is added to `spent`; false when
    // that passes `budget` (the class is then not added).
    bool Insert(const int* first, const int* last, std::atomic<std::uint64_t>& spent, std::uint64_t budget);

    // Bytes held by all the shards.
    std::size_t MemoryBytes() const;

    // Calls visit(first, last) for each class of shard s, then frees the shard.
    template <class Visit>
    void DrainShard(int s, Visit visit)
    {
        Shard& shard = shards_[s];
        for (std::size_t e = 0; e < shard.count; ++e)
            visit(shard.At(e).first, shard.At(e).first + shard.At(e).size);
        shard = Shard();
    }

private:
    static constexpr std::size_t kEntryMask = (1 << 10) - 1;  // entries per block - 1
    static constexpr std::size_t kBlockInts = 1 << 12;        // members per block, at least

    struct Entry {
        const int* first;
        std::uint32_t size;
    };
    struct Slot {
        std::uint32_t tag;
        std::uint32_t index;  // entry + 1; 0 when free
    };

    struct Shard {
        std::mutex mutex;
        std::vector<std::unique_ptr<int[]>> memberBlocks;
        int* blockNext = nullptr;
        std::size_t blockLeft = 0;
        std::vector<std::unique_ptr<Entry[]>> entryBlocks;
        std::size_t count = 0;
        std::vector<Slot> slots;
        std::size_t bytes = 0;

        Shard() = default;
        // Takes the other shard's classes; the mutex stays.
        Shard& operator=(Shard&& other) noexcept;

        const Entry& At(std::size_t e) const { return entryBlocks[e >> 10][e & kEntryMask]; }

        // Counts `more` bytes for the shard and the search; false past the budget.
        bool Charge(std::size_t more, std::atomic<std::uint64_t>& spent, std::uint64_t budget);

        // Insert for this shard, under its lock; h is the class's hash.
        bool Insert(const int* first, const int* last, std::uint64_t h, std::atomic<std::uint64_t>& spent,
                    std::uint64_t budget);

        // Rebuilds the table of slots at `size` slots (a power of two).
        void Rehash(std::size_t size);
    };

    // The hash of a list of descriptions: bits 20 to 25 choose the shard, the
    // high 32 bits make the tag and the low bits the first slot.
    static std::uint64_t Hash(const int* first, const int* last);

    Shard shards_[kShards];
};

}  // namespace rarure
