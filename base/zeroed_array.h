// A fixed-size array of plain values that all start as zero bytes, taken from calloc: memory
// the system hands out fresh is zero already and is not written a second time (a
// value-initialised std::vector writes every byte), and untouched pages cost nothing until
// first used. For hash tables whose free slots are all-zero.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace lc {

template <class T> class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "the elements are copied and freed as bytes");

public:
    ZeroedArray() = default;
    // `size` elements of zero bytes; throws std::bad_alloc when there is no room.
    explicit ZeroedArray(std::size_t size) : size_(size) {
        if (size == 0)
            return;
        data_ = static_cast<T*>(std::calloc(size, sizeof(T)));
        if (data_ == nullptr)
            throw std::bad_alloc();
    }
    ZeroedArray(const ZeroedArray& other) : ZeroedArray() {
        if (other.size_ == 0)
            return;
        data_ = static_cast<T*>(std::malloc(other.size_ * sizeof(T)));
        if (data_ == nullptr)
            throw std::bad_alloc();
        std::memcpy(data_, other.data_, other.size_ * sizeof(T));
        size_ = other.size_;
    }
    ZeroedArray(ZeroedArray&& other) noexcept { swap(other); }
    ZeroedArray& operator=(ZeroedArray other) noexcept {
        swap(other);
        return *this;
    }
    ~ZeroedArray() { std::free(data_); }

    void swap(ZeroedArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }
    void clear() { ZeroedArray().swap(*this); }

    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace lc
