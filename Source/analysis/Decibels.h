#pragma once

namespace gv
{

/** 10 log10(p) of each of `count` powers, four at a time: within 3 units in the last place of the
    exact value (4e-15 dB near 0 dB). Each value comes out the same wherever it stands in the array and
    whichever instruction set runs. The powers must be positive, finite and normal (2.3e-308 or more). */
void decibelsOfPowers(const double* powers, double* decibels, int count);

/** 10^(L / 10) of each of `count` levels L in dB, four at a time: e^x for x = L ln(10) / 10 rounded
    to a double, within 3 units in the last place; levels are taken as at least -3000 and at most
    3000 dB. Each value comes out the same wherever it stands in the array and whichever instruction
    set runs. */
void powersOfDecibels(const double* decibels, double* powers, int count);

} // namespace gv
