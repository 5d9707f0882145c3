// Heap memory that never throws: an owned, growable array of trivially
// copyable elements on malloc and realloc, whose growing calls return false
// when memory is short (the caller records KEL_ERR_MEMORY and fails), and a
// short fixed-size text for the names the toolkit keeps.
//
// The toolkit holds no std::string, std::vector or new, throwing or not: an
// allocation that fails must come back as a failure result, never as an
// exception, also where the library is loaded with dlopen and the first
// exception itself could not be had.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kel {

// Bytes on malloc, freed with their owner. Not new (std::nothrow): the C++
// library makes that form from the throwing one, catching its exception,
// and a throw is what a library loaded with dlopen may not afford when
// memory is short (the first one needs memory of the thread's own).
struct FreeBytes {
    void operator()(uint8_t *p) const noexcept { std::free(p); }
};
using HeapBytes = std::unique_ptr<uint8_t[], FreeBytes>;
// n bytes (at least 1), left uninitialised; null when memory is short.
inline HeapBytes heap_bytes(size_t n) noexcept { return HeapBytes(static_cast<uint8_t *>(std::malloc(n != 0 ? n : 1))); }

template <class T>
class Buffer {
    static_assert(std::is_trivially_copyable_v<T>, "Buffer holds bytes-copyable elements only");

public:
    Buffer() noexcept = default;
    ~Buffer() { std::free(data_); }
    Buffer(Buffer &&o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
    }
    Buffer &operator=(Buffer &&o) noexcept {
        Buffer(std::move(o)).swap(*this);
        return *this;
    }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    void swap(Buffer &o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
    }

    // Room for n elements (the size stays); false when memory is short.
    bool reserve(size_t n) noexcept {
        if (n <= capacity_) return true;
        if (n > SIZE_MAX / sizeof(T)) return false;
        void *p = std::realloc(data_, n * sizeof(T));
        if (p == nullptr) return false;
        data_ = static_cast<T *>(p);
        capacity_ = n;
        return true;
    }
    // n elements, those added set to fill; false (nothing changed) when
    // memory is short.
    bool resize(size_t n, const T &fill = T{}) noexcept {
        if (!reserve(n)) return false;
        for (size_t i = size_; i < n; ++i) data_[i] = fill;
        size_ = n;
        return true;
    }
    // The n elements at from in place of what it held; false (nothing
    // changed) when memory is short.
    bool assign(const T *from, size_t n) noexcept {
        if (!reserve(n)) return false;
        if (n != 0) std::memcpy(static_cast<void *>(data_), from, n * sizeof(T));
        size_ = n;
        return true;
    }
    // Appends v, growing by half again; false (nothing changed) when memory
    // is short.
    bool push_back(const T &v) noexcept {
        if (size_ == capacity_ && !reserve(capacity_ < 8 ? 8 : capacity_ + capacity_ / 2)) return false;
        data_[size_++] = v;
        return true;
    }
    // Empties it and gives its memory back.
    void release() noexcept { Buffer().swap(*this); }
    void clear() noexcept { size_ = 0; }

    T *data() noexcept { return data_; }
    const T *data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T &operator[](size_t i) noexcept { return data_[i]; }
    const T &operator[](size_t i) const noexcept { return data_[i]; }
    T &back() noexcept { return data_[size_ - 1]; }
    const T &back() const noexcept { return data_[size_ - 1]; }
    T *begin() noexcept { return data_; }
    T *end() noexcept { return data_ + size_; }
    const T *begin() const noexcept { return data_; }
    const T *end() const noexcept { return data_ + size_; }

private:
    T *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// A text of at most Max bytes (zero bytes allowed inside), kept in place
// and ended by a zero byte: longer input is cut at Max.
template <size_t Max>
class ShortText {
public:
    ShortText() noexcept = default;
    ShortText(std::string_view s) noexcept { assign(s); }  // NOLINT: a text converts
    void assign(std::string_view s) noexcept {
        size_ = s.size() < Max ? s.size() : Max;
        if (size_ != 0) std::memcpy(text_, s.data(), size_);
        text_[size_] = '\0';
    }
    const char *c_str() const noexcept { return text_; }
    const char *data() const noexcept { return text_; }
    char *data() noexcept { return text_; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    char &operator[](size_t i) noexcept { return text_[i]; }
    const char *begin() const noexcept { return text_; }
    const char *end() const noexcept { return text_ + size_; }
    operator std::string_view() const noexcept { return {text_, size_}; }  // NOLINT: reads as a text
    int compare(const ShortText &o) const noexcept { return std::string_view(*this).compare(std::string_view(o)); }
    friend bool operator==(const ShortText &a, std::string_view b) noexcept { return std::string_view(a) == b; }
    friend bool operator==(const ShortText &a, const ShortText &b) noexcept {
        return std::string_view(a) == std::string_view(b);
    }
    friend bool operator==(const ShortText &a, const char *b) noexcept { return std::string_view(a) == b; }

private:
    char text_[Max + 1] = {};
    size_t size_ = 0;
};

}  // namespace kel
