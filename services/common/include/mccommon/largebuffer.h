// Buffers of a megabyte and more on transparent huge pages.
//
// A fresh 4 KiB page costs a fault on its first touch, and on a virtual machine a fault is
// dear: about 11 µs on the machines this runs on, so the 1.6 MB of one field's sorted values
// cost 4 ms before they hold a value. A 2 MiB huge page costs one fault and a 2 MiB clear,
// about 0.3 µs per 4 KiB here. The kernel backs an anonymous mapping with huge pages only where
// it is advised to (the usual "madvise" setting of transparent_hugepage) and only for whole,
// aligned 2 MiB ranges, which malloc's blocks are not: so a large buffer is mapped here,
// aligned and advised. Smaller buffers come from operator new as usual. Where the kernel has
// no huge page at hand, or the setting is "never", the advice is ignored and the mapping
// behaves as any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace MCCommon_800 {

//! A huge page.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
//! The size from which a buffer is mapped on its own, aligned to and rounded up to huge pages.
constexpr std::size_t kLargeBufferBytes = std::size_t{1} << 20;

//! The memory that AllocateLarge(bytes) takes: a large buffer is rounded up to whole huge pages,
//! which the kernel fills whole.
constexpr std::size_t LargeBufferFootprint(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kLargeBufferBytes) {
        return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    }
#endif
    return bytes;
}

//! `bytes` of memory, aligned for any type; throws std::bad_alloc.
inline void* AllocateLarge(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kLargeBufferBytes) {
        const std::size_t size = LargeBufferFootprint(bytes);
        if (size < bytes) { // rounded past the largest size
            throw std::bad_alloc();
        }
        // Map one huge page more than needed and give back the unaligned ends.
        const std::size_t mapped = size + kHugePageBytes;
        void* raw =
            mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) {
            throw std::bad_alloc();
        }
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
        if (aligned > start) {
            munmap(raw, aligned - start);
        }
        const std::size_t tail = start + mapped - (aligned + size);
        if (tail > 0) {
            munmap(reinterpret_cast<void*>(aligned + size), tail);
        }
        auto* p = reinterpret_cast<void*>(aligned);
        static_cast<void>(madvise(p, size, MADV_HUGEPAGE));
        return p;
    }
#endif
    return ::operator new(bytes);
}

//! Frees `p`, obtained from AllocateLarge(bytes).
inline void FreeLarge(void* p, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kLargeBufferBytes) {
        munmap(p, LargeBufferFootprint(bytes));
        return;
    }
#endif
    ::operator delete(p);
}

//! An allocator for the containers of large buffers: the values a fit keeps of every record,
//! their sort buffers, the columns the host keeps of a data file.
template <class T> struct LargeAllocator {
    using value_type = T;
    LargeAllocator() noexcept = default;
    template <class U> LargeAllocator(const LargeAllocator<U>& /*other*/) noexcept {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(AllocateLarge(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
    template <class U> bool operator==(const LargeAllocator<U>& /*other*/) const noexcept {
        return true;
    }
    template <class U> bool operator!=(const LargeAllocator<U>& /*other*/) const noexcept {
        return false;
    }
};

template <class T> using LargeVector = std::vector<T, LargeAllocator<T>>;

} // namespace MCCommon_800
