#pragma once

#include <memory>
#include <utility>
#include <vector>

// An allocator whose elements of plain types start unset where no value is given: a long list is
// then first written, and its pages first touched, by the threads that fill it, not by one thread
// setting it to zero.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U> &) noexcept
    {}
    template <class U>
    void construct(U *at) noexcept
    {
        ::new (static_cast<void *>(at)) U;
    }
    template <class U, class... Args>
    void construct(U *at, Args &&...args)
    {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
};
template <class T>
using UnsetVector = std::vector<T, UnsetAllocator<T>>;
