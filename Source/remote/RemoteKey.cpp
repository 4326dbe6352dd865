/*
 * Builds eight-character access keys from the operating system's random device, guarded by a mutex
 * so any thread may draw.
 */
#include "RemoteKey.h"

#include <mutex>
#include <random>

namespace gvr
{

uint32_t osRandomBelow(uint32_t n)
{
    static std::mutex lock;
    static std::random_device device("default");
    const std::lock_guard<std::mutex> guard(lock);
    return (uint32_t) device() % n;
}

std::string makeKey()
{
    std::string key;
    // 2^32 is a multiple of 32, so each character is equally likely.
    for (size_t i = 0; i < kKeyLength; ++i)
        key += kKeyAlphabet[osRandomBelow(32)];
    return key;
}

} // namespace gvr
