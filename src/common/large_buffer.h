#pragma once
// Room for many megabytes of numbers or records laid out in memory at once:
// mapped on its own, with huge pages asked for where the kernel offers them,
// so that the buffer is faulted in 2 MiB at a time instead of 4 KiB, or
// with the usual pages where several threads touch it first: a huge page is
// cleared by the one thread that touches it, which on some machines (virtual
// ones handing memory back to their host) costs far more than clearing its
// 4 KiB pages on several threads. Its bytes start as zeros, as do those it
// grows by.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

namespace mv4 {

class LargeBuffer {
public:
    enum class Pages { Huge, Usual };
    LargeBuffer() = default;
    explicit LargeBuffer(std::size_t bytes, Pages pages = Pages::Huge) : pages_(pages) { grow(bytes); }
    LargeBuffer(LargeBuffer&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), pages_(o.pages_) {}
    LargeBuffer& operator=(LargeBuffer&& o) noexcept {
        if (this != &o) {
            release();
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
            pages_ = o.pages_;
        }
        return *this;
    }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;
    ~LargeBuffer() { release(); }

    // Room for at least `bytes`, the bytes held kept; throws std::bad_alloc
    // when the system has no room.
    void grow(std::size_t bytes);
    char* data() { return data_; }
    const char* data() const { return data_; }
    // Bytes of room.
    std::size_t size() const { return size_; }
    // The pages of the room asked for from now on.
    void usePages(Pages pages) { pages_ = pages; }

private:
    void release();
    char* data_ = nullptr;
    std::size_t size_ = 0;
    Pages pages_ = Pages::Huge;
};

// An array of plain values in a LargeBuffer, every element zero at first.
template <class T>
class LargeArray {
    // Values whose every bit zero is a value of zeros.
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    LargeArray() = default;
    explicit LargeArray(std::size_t n, LargeBuffer::Pages pages = LargeBuffer::Pages::Huge) {
        buffer_.usePages(pages);
        resize(n);
    }
    void usePages(LargeBuffer::Pages pages) { buffer_.usePages(pages); }
    // A moved-from array is empty.
    LargeArray(LargeArray&& o) noexcept : buffer_(std::move(o.buffer_)), size_(std::exchange(o.size_, 0)) {}
    LargeArray& operator=(LargeArray&& o) noexcept {
        if (this != &o) {
            buffer_ = std::move(o.buffer_);
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }

    // n elements, those held kept, new ones zero.
    void resize(std::size_t n) {
        reserve(n);
        if (n < size_) std::memset(static_cast<void*>(data() + n), 0, (size_ - n) * sizeof(T));
        size_ = n;
    }
    void reserve(std::size_t n) {
        if (n * sizeof(T) > buffer_.size()) buffer_.grow(std::max(n * sizeof(T), 2 * buffer_.size()));
    }
    void append(const T* from, std::size_t n) {
        if (n == 0) return;
        reserve(size_ + n);
        std::memcpy(static_cast<void*>(data() + size_), from, n * sizeof(T));
        size_ += n;
    }
    T* data() { return reinterpret_cast<T*>(buffer_.data()); }
    const T* data() const { return reinterpret_cast<const T*>(buffer_.data()); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    std::size_t size() const { return size_; }
    operator std::span<const T>() const { return std::span<const T>(data(), size_); }

    // The room of this array handed to an array of values of the same size
    // laid in it (their bits are those held), this array left empty.
    template <class U>
    LargeArray<U> reinterpretedAs() && {
        static_assert(sizeof(U) == sizeof(T));
        LargeArray<U> a;
        a.buffer_ = std::move(buffer_);
        a.size_ = std::exchange(size_, 0);
        return a;
    }

private:
    template <class>
    friend class LargeArray;
    LargeBuffer buffer_;
    std::size_t size_ = 0;
};

}  // namespace mv4
