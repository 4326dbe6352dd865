#pragma once

namespace gv
{

// Four doubles: one AVX register, or two SSE2 registers where AVX is missing. Element-wise operations
// are the same IEEE operations as scalar code (no fused multiply-add), so the results do not depend
// on the instruction set. Declared with the alignment of double and as aliasing double, so that it
// can be read and written at any double of an array.
typedef double QuadDouble __attribute__((vector_size(32), aligned(8), may_alias));

// The same four doubles as a value, with the vector's own alignment: the type of locals that templates
// take by reference. A template deduced from QuadDouble drops its attributes and assumes this alignment,
// so it must never be handed a reference into an array of doubles; memory is read and written through
// QuadDouble only.
typedef double QuadValue __attribute__((vector_size(32)));
typedef long long QuadMask __attribute__((vector_size(32)));

/** The shuffle that reverses the four lanes: __builtin_shuffle(q, kReverseLanes). */
constexpr QuadMask kReverseLanes{3, 2, 1, 0};

} // namespace gv

// The loader picks the AVX or the plain x86-64 build of a function through an ifunc resolver, which runs
// before ThreadSanitizer's runtime is up and crashes under it; those builds take the plain version.
#if defined(__SANITIZE_THREAD__)
#define GRIVO_AVX_CLONES
#else
#define GRIVO_AVX_CLONES __attribute__((target_clones("avx", "default")))
#endif
