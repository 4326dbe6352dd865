#pragma once

#include "../analysis/Snapshot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gvr
{

/** Flag bits of a frame's second byte. */
enum FrameFlags : uint8_t
{
    kFrameStereo = 1,
    kFrameDb2 = 2,
    kFrameSecond = 4,
    kFrameMask = 8,
    kFrameMulti = 16,
    kFrameStrip = 32
};

constexpr uint8_t kFrameVersion = 1;

/** The delta strip sent with a frame: the +-dB scale, the level match applied to B and the strip
    curve on the trace grid (empty while the live average is too short). */
struct Strip
{
    int32_t range = 12;
    double matched = 0.0;
    std::vector<double> db;
};

/** A curve value as the frame carries it: hundredths of a dB, halves away from zero, clamped to
    +-32767; NaN gives -24000 (-240 dB). */
int16_t curveValue(double v);

/** A strip value: -32768 for no data (-999 or less, or NaN), otherwise as a curve value. */
int16_t stripValue(double v);

/** A scope coordinate: x * 127 rounded and clamped to +-127; NaN gives 0. */
int8_t scopeValue(float x);

/** One binary frame, version 1, of everything a remote display draws from a snapshot: meters,
    warnings, curves, scope, radar, the MULTI curves and the delta strip when one is given. All values
    little-endian and packed. */
std::vector<uint8_t> encodeFrame(const gv::Snapshot& snapshot, const std::optional<Strip>& strip);

/** Standard base64 with "=" padding. */
std::string base64(const std::vector<uint8_t>& bytes);

} // namespace gvr
