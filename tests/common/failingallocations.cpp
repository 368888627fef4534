#include "failingallocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> counted{0};  // only while armed
std::atomic<long> failing{0};  // 0: never fail
std::atomic<long> liveCount{0};
std::atomic<bool> armed{false};

void* allocate(std::size_t size)
{
    if (armed && ++counted == failing)
        throw std::bad_alloc();
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    ++liveCount;
    return p;
}

void release(void* p) noexcept
{
    if (p) {
        --liveCount;
        std::free(p);
    }
}

}

namespace FailingAllocations {

void arm(long failAt)
{
    counted = 0;
    failing = failAt;
    armed = true;
}

long disarm()
{
    armed = false;
    failing = 0;
    return counted;
}

long live()
{
    return liveCount;
}

}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
