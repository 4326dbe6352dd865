/*
 * Parses a little-endian binary frame into a DecodedFrame so tests can check what the encoder
 * wrote. FrameReader walks a borrowed byte vector with one cursor, reading a fixed header
 * (version, flags, curve length n, sixteen float meters, an active mask, six warnings), then the
 * curves chosen by flag bits 2, 4, 8, 16 and 32, a scope list and a radar curve. Any read past the
 * end throws "frame too short", and decode throws "bytes left over" unless the cursor stops
 * exactly at the end.
 */
#pragma once

// Reads a binary frame back into values, the way the phone page reads it, failing on any byte too few
// or too many.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace gvtest
{
struct DecodedFrame
{
    uint8_t version = 0, flags = 0;
    std::array<float, 16> meters{};
    uint32_t active = 0;
    struct Warn
    {
        uint8_t band;
        float lo, hi;
    };
    std::array<Warn, 6> warns{};
    // Each of these holds n values, with n taken from the header; db2, second and mask stay empty
    // when their flag bit is clear.
    std::vector<int16_t> db, db2, second, mask;
    std::vector<std::pair<int8_t, int8_t>> scope;
    uint16_t radarPos = 0;
    std::vector<int16_t> radar;
    struct Multi
    {
        uint8_t source;
        std::vector<int16_t> db;
    };
    std::vector<Multi> multi;
    bool hasStrip = false;
    uint8_t range = 0;
    int16_t matched = 0;
    std::vector<int16_t> strip;
};

class FrameReader
{
public:
    // Only a reference is kept, so the vector must outlive the reader.
    explicit FrameReader(const std::vector<uint8_t>& b) : bytes(b) {}

    DecodedFrame decode()
    {
        DecodedFrame f;
        f.version = u8();
        f.flags = u8();
        const uint16_t n = u16();
        for (auto& m : f.meters)
            m = f32();
        f.active = u32();
        for (auto& w : f.warns)
            w = {u8(), f32(), f32()};
        f.db = curve(n);
        if (f.flags & 2)
            f.db2 = curve(n);
        if (f.flags & 4)
            f.second = curve(n);
        if (f.flags & 8)
            f.mask = curve(n);
        const uint16_t s = u16();
        for (int i = 0; i < s; ++i)
        {
            // Mid is read into a local first because the order in which function arguments are
            // evaluated is unspecified.
            const auto mid = (int8_t) u8();
            f.scope.emplace_back(mid, (int8_t) u8());
        }
        f.radarPos = u16();
        f.radar = curve(u16());
        if (f.flags & 16)
        {
            const uint8_t m = u8();
            for (int i = 0; i < m; ++i)
            {
                const uint8_t source = u8();
                f.multi.push_back({source, curve(n)});
            }
        }
        if (f.flags & 32)
        {
            f.hasStrip = true;
            f.range = u8();
            f.matched = (int16_t) u16();
            f.strip = curve(u16());
        }
        if (pos != bytes.size())
            throw std::runtime_error("bytes left over");
        return f;
    }

private:
    void need(size_t k)
    {
        if (pos + k > bytes.size())
            throw std::runtime_error("frame too short");
    }
    uint8_t u8()
    {
        need(1);
        return bytes[pos++];
    }
    uint16_t u16()
    {
        need(2);
        // Low byte first: the bytes 0x34, 0x12 give 0x1234.
        const uint16_t v = (uint16_t) (bytes[pos] | (bytes[pos + 1] << 8));
        pos += 2;
        return v;
    }
    uint32_t u32()
    {
        const uint32_t lo = u16();
        return lo | ((uint32_t) u16() << 16);
    }
    float f32()
    {
        const uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        return f;
    }
    std::vector<int16_t> curve(size_t n)
    {
        std::vector<int16_t> v(n);
        for (auto& x : v)
            x = (int16_t) u16();
        return v;
    }

    const std::vector<uint8_t>& bytes;
    size_t pos = 0;
};

inline DecodedFrame decodeFrame(const std::vector<uint8_t>& bytes)
{
    return FrameReader(bytes).decode();
}
} // namespace gvtest
