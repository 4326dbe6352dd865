/*
 * Packs a snapshot, and an optional strip, into one little-endian binary frame, and turns bytes
 * into base64 text. Writer appends fixed-width fields. encodeFrame writes the version, flags and
 * curve length, then meters, warnings, curves, scope, radar, multi traces and the strip. Each
 * optional block appears only when its flag bit is set. Counts are clamped to the width of the
 * field that carries them.
 */
#include "RemoteFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gvr
{

namespace
{
class Writer
{
public:
    explicit Writer(std::vector<uint8_t>& bytes) : out(bytes) {}

    void u8(uint8_t v) { out.push_back(v); }
    void u16(uint16_t v)
    {
        out.push_back((uint8_t) (v & 0xff));
        out.push_back((uint8_t) (v >> 8));
    }
    void i16(int16_t v) { u16((uint16_t) v); }
    void u32(uint32_t v)
    {
        for (int k = 0; k < 4; ++k)
            out.push_back((uint8_t) (v >> (8 * k)));
    }
    void f32(double v)
    {
        // The value is narrowed to float and sent as its 32-bit pattern; memcpy copies the bits
        // without breaking aliasing rules.
        const float f = (float) v;
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof(bits));
        u32(bits);
    }

    /** n curve values; points beyond the end of the curve are sent as -240 dB. */
    template <typename Value>
    void curve(const std::vector<Value>& values, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            i16(i < values.size() ? curveValue((double) values[i]) : (int16_t) -24000);
    }

private:
    std::vector<uint8_t>& out;
};
} // namespace

int16_t curveValue(double v)
{
    // NaN is sent as -24000, the same value Writer::curve uses for points past the end of a curve.
    if (std::isnan(v))
        return -24000;
    // Values are hundredths of a dB: -12.345 becomes -1234.5, which rounds to -1235. The clamp to
    // ±32767 keeps -32768 out of reach.
    const double scaled = std::clamp(v * 100.0, -32767.0, 32767.0);
    return (int16_t) std::round(scaled);
}

int16_t stripValue(double v)
{
    // -32768, which curveValue never yields, marks a strip point that is NaN or at or below -999.
    if (std::isnan(v) || v <= -999.0)
        return -32768;
    return curveValue(v);
}

int8_t scopeValue(float x)
{
    if (std::isnan(x))
        return 0;
    // ±1 maps to ±127, and larger values clamp; NaN is sent as 0.
    return (int8_t) std::round(std::clamp((double) x * 127.0, -127.0, 127.0));
}

std::vector<uint8_t> encodeFrame(const gv::Snapshot& s, const std::optional<Strip>& strip)
{
    const size_t n = std::min<size_t>(s.db.size(), 65535);
    // Every second scope point is sent, rounding up: 5 points give 3 pairs, taken from indices 0,
    // 2 and 4.
    const size_t scopeCount = std::min<size_t>((s.scope.size() + 1) / 2, 65535);
    const size_t radarCount = std::min<size_t>(s.radar.size(), 65535);
    const size_t multiCount = std::min<size_t>(s.multi.size(), 255);
    const size_t stripCount = strip ? std::min<size_t>(strip->db.size(), 65535) : 0;

    std::vector<uint8_t> bytes;
    bytes.reserve(126 + 2 * n * (4 + multiCount) + 2 * scopeCount + 2 * radarCount + 8 + 2 * stripCount +
                  multiCount);
    Writer w(bytes);

    uint8_t flags = 0;
    flags |= strip ? kFrameStrip : 0;
    flags |= s.stereo ? kFrameStereo : 0;
    flags |= !s.db2.empty() ? kFrameDb2 : 0;
    flags |= !s.second.empty() ? kFrameSecond : 0;
    flags |= !s.mask.empty() ? kFrameMask : 0;
    flags |= !s.multi.empty() ? kFrameMulti : 0;

    w.u8(kFrameVersion);
    w.u8(flags);
    w.u16((uint16_t) n);

    // Sixteen floats in a fixed order, which the reader must follow.
    for (double m : {s.corr, s.bandCorr[0], s.bandCorr[1], s.bandCorr[2], s.monoLoss[0], s.monoLoss[1],
                     s.monoLoss[2], s.peakDb, s.rmsDb, s.crestDb, s.truePeakDb, s.maxTruePeakDb, s.momentary,
                     s.shortTerm, s.integrated, s.dr})
        w.f32(m);

    uint32_t active = 0;
    // The bit mask covers at most the first six warnings, while the loop below writes a band byte
    // and two floats for every warning.
    for (size_t k = 0; k < s.warns.size() && k < 6; ++k)
        active |= s.warns[k].active ? (1u << k) : 0u;
    w.u32(active);
    for (const auto& warn : s.warns)
    {
        w.u8((uint8_t) (warn.band & 0xff));
        w.f32(warn.lo);
        w.f32(warn.hi);
    }

    w.curve(s.db, n);
    // The optional curves follow in the order db2, second, mask, each n points long, padded or cut
    // as Writer::curve does.
    for (const auto* extra : {&s.db2, &s.second, &s.mask})
        if (!extra->empty())
            w.curve(*extra, n);

    w.u16((uint16_t) scopeCount);
    for (size_t i = 0; i < scopeCount; ++i)
    {
        w.u8((uint8_t) scopeValue(s.scope[2 * i].mid));
        w.u8((uint8_t) scopeValue(s.scope[2 * i].side));
    }

    // Only the low 16 bits of radarPos are sent.
    w.u16((uint16_t) (s.radarPos & 0xffff));
    w.u16((uint16_t) radarCount);
    w.curve(s.radar, radarCount);

    if (!s.multi.empty())
    {
        // The multi block is a count byte, then for each trace a source byte and n points.
        w.u8((uint8_t) multiCount);
        for (size_t m = 0; m < multiCount; ++m)
        {
            w.u8((uint8_t) (s.multi[m].source & 0xff));
            w.curve(s.multi[m].main, n);
        }
    }

    if (strip)
    {
        // The strip's point count is written separately, because it can differ from n.
        w.u8((uint8_t) std::clamp(strip->range, 0, 255));
        w.i16(curveValue(strip->matched));
        w.u16((uint16_t) stripCount);
        for (size_t i = 0; i < stripCount; ++i)
            w.i16(stripValue(strip->db[i]));
    }
    return bytes;
}

std::string base64(const std::vector<uint8_t>& bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Each full group of 3 bytes becomes 4 characters of the standard alphabet.
    for (; i + 2 < bytes.size(); i += 3)
    {
        const uint32_t v = ((uint32_t) bytes[i] << 16) | ((uint32_t) bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One leftover byte gives two characters and "==", two give three characters and "="; 4 bytes
    // therefore make 8 characters.
    if (i < bytes.size())
    {
        const bool two = i + 1 < bytes.size();
        const uint32_t v = ((uint32_t) bytes[i] << 16) | (two ? (uint32_t) bytes[i + 1] << 8 : 0u);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += two ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace gvr
