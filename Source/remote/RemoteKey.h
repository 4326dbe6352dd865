#pragma once

#include <cstdint>
#include <string>

namespace gvr
{

/** Characters of an access key: no I, O, 0 or 1, which read alike. */
inline constexpr const char* kKeyAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr size_t kKeyLength = 8;

/** An operating-system random value modulo n (n > 0). Any thread. */
uint32_t osRandomBelow(uint32_t n);

/** A new access key of 8 characters from kKeyAlphabet. */
std::string makeKey();

} // namespace gvr
