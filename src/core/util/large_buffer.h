#pragma once

// Working memory of many megabytes for one calculation step, and an
// allocator that gives containers the same. Memory fresh
// from the system is mapped a page at a time as it is first written, and on
// a virtual machine each of those faults costs microseconds: the edge map of
// a 1024 x 768 image would spend most of its time in them. This buffer asks
// for transparent huge pages (where the system grants them), so that it is
// mapped 2 MiB at a time. Contents are left unset.

#include <cstddef>
#include <new>

#include <sys/mman.h>

namespace rarure {

// `bytes` (more than 0) of fresh memory on huge pages where granted; freed
// with munmap.
inline void* MapLargeMemory(std::size_t bytes)
{
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    return memory;
}

template <typename T>
class LargeBuffer {
public:
    explicit LargeBuffer(std::size_t count) : bytes_(count * sizeof(T))
    {
        if (bytes_ != 0)
            data_ = static_cast<T*>(MapLargeMemory(bytes_));
    }
    ~LargeBuffer()
    {
        if (data_)
            munmap(data_, bytes_);
    }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    T* data() { return data_; }
    const T* data() const { return data_; }

private:
    std::size_t bytes_;
    T* data_ = nullptr;
};

// For containers: allocations of at least 1 MiB are mapped as LargeBuffer
// maps them, smaller ones come from the usual heap.
template <typename T>
struct HugePageAllocator {
    using value_type = T;
    static constexpr std::size_t kLarge = std::size_t{1} << 20;

    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kLarge)
            return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(MapLargeMemory(bytes));
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kLarge)
            ::operator delete(p);
        else
            munmap(p, bytes);
    }

    template <typename U>
    bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const HugePageAllocator<U>&) const noexcept
    {
        return false;
    }
};

}  // namespace rarure
