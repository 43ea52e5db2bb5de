#include "common/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace mv4 {

namespace {

constexpr std::size_t kHugePage = std::size_t{1} << 21;

std::size_t roundUp(std::size_t n) { return (n + kHugePage - 1) / kHugePage * kHugePage; }

// Only a wish: a kernel without huge pages, or with them turned off, maps
// the usual pages.
void askHugePages(void* at, std::size_t n) {
#ifdef MADV_HUGEPAGE
    ::madvise(at, n, MADV_HUGEPAGE);
#else
    (void)at;
    (void)n;
#endif
}

}  // namespace

void LargeBuffer::grow(std::size_t bytes) {
    if (bytes <= size_) return;
    const std::size_t want = roundUp(bytes);
    if (want < bytes) throw std::bad_alloc();
    if (data_ == nullptr) {
        // One huge page more than needed, so that the room can start on a
        // huge page boundary; the rest is given back.
        void* m = ::mmap(nullptr, want + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
        auto* const start = static_cast<char*>(m);
        const auto from = reinterpret_cast<std::uintptr_t>(start);
        char* const aligned = start + (roundUp(from) - from);
        if (aligned > start) ::munmap(start, static_cast<std::size_t>(aligned - start));
        char* const end = aligned + want;
        char* const mapEnd = start + want + kHugePage;
        if (mapEnd > end) ::munmap(end, static_cast<std::size_t>(mapEnd - end));
        data_ = aligned;
    } else {
        void* m = ::mremap(data_, size_, want, MREMAP_MAYMOVE);
        if (m == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<char*>(m);
    }
    size_ = want;
    if (pages_ == Pages::Huge) askHugePages(data_, size_);
}

void LargeBuffer::release() {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace mv4
