// The sharded set of found classes: insertion, the shards' open-addressing
// tables and the memory they are charged.
#include "core/classes/found_classes.h"

#include <algorithm>
#include <utility>

namespace rarure {

// Hashes the class once and inserts it under its shard's lock.
bool FoundClasses::Insert(const int* first, const int* last, std::atomic<std::uint64_t>& spent, std::uint64_t budget)
{
    const std::uint64_t h = Hash(first, last);
    Shard& shard = shards_[(h >> 20) % kShards];
    std::lock_guard<std::mutex> lock(shard.mutex);
    return shard.Insert(first, last, h, spent, budget);
}

// The sum of what each shard was charged.
std::size_t FoundClasses::MemoryBytes() const
{
    std::size_t bytes = 0;
    for (const Shard& s : shards_)
        bytes += s.bytes;
    return bytes;
}

// Moves everything but the mutex, which a shard keeps for its whole life.
FoundClasses::Shard& FoundClasses::Shard::operator=(Shard&& other) noexcept
{
    memberBlocks = std::move(other.memberBlocks);
    blockNext = other.blockNext;
    blockLeft = other.blockLeft;
    entryBlocks = std::move(other.entryBlocks);
    count = other.count;
    slots = std::move(other.slots);
    bytes = other.bytes;
    return *this;
}

// Charged before the memory is taken, so that a stop comes in time.
bool FoundClasses::Shard::Charge(std::size_t more, std::atomic<std::uint64_t>& spent, std::uint64_t budget)
{
    bytes += more;
    return spent.fetch_add(more) + more <= budget;
}

// Keeps the table at most half full; a repeat is answered by the tag and
// size before its members are compared.
bool FoundClasses::Shard::Insert(const int* first, const int* last, std::uint64_t h,
                                 std::atomic<std::uint64_t>& spent, std::uint64_t budget)
{
    if (2 * (count + 1) > slots.size()) {
        const std::size_t size = std::max<std::size_t>(64, 2 * slots.size());
        if (!Charge((size - slots.size()) * sizeof(Slot), spent, budget))
            return false;
        Rehash(size);
    }
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    const auto size = static_cast<std::uint32_t>(last - first);
    const std::size_t mask = slots.size() - 1;
    std::size_t i = static_cast<std::size_t>(h) & mask;
    for (; slots[i].index != 0; i = (i + 1) & mask) {
        if (slots[i].tag != tag)
            continue;
        const Entry& e = At(slots[i].index - 1);
        if (e.size == size && std::equal(first, last, e.first))
            return true;
    }
    if ((count & kEntryMask) == 0) {
        if (!Charge((kEntryMask + 1) * sizeof(Entry), spent, budget))
            return false;
        entryBlocks.emplace_back(new Entry[kEntryMask + 1]);
    }
    if (blockLeft < size) {
        const std::size_t length = std::max<std::size_t>(kBlockInts, size);
        if (!Charge(length * sizeof(int), spent, budget))
            return false;
        memberBlocks.emplace_back(new int[length]);
        blockNext = memberBlocks.back().get();
        blockLeft = length;
    }
    int* stored = blockNext;
    std::copy(first, last, stored);
    blockNext += size;
    blockLeft -= size;
    slots[i] = {tag, static_cast<std::uint32_t>(count + 1)};
    entryBlocks.back()[count & kEntryMask] = {stored, size};
    ++count;
    return true;
}

// The entries stay where they are; only their slots are placed again.
void FoundClasses::Shard::Rehash(std::size_t size)
{
    slots.assign(size, Slot{0, 0});
    for (std::size_t e = 0; e < count; ++e) {
        const std::uint64_t h = Hash(At(e).first, At(e).first + At(e).size);
        std::size_t i = static_cast<std::size_t>(h) & (size - 1);
        while (slots[i].index != 0)
            i = (i + 1) & (size - 1);
        slots[i] = {static_cast<std::uint32_t>(h >> 32), static_cast<std::uint32_t>(e + 1)};
    }
}

// Mixes the length and each member with a multiply, then folds the high bits down.
std::uint64_t FoundClasses::Hash(const int* first, const int* last)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(last - first);
    for (const int* m = first; m != last; ++m)
        h = (h ^ static_cast<std::uint32_t>(*m)) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 29);
}

}  // namespace rarure
