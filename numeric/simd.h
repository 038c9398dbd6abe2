// The build's choice of vector code: SSE2 on x86-64, where every processor
// has it, unless the build forces the portable paths; scalar code elsewhere.
#ifndef ORVELAN_NUMERIC_SIMD_H
#define ORVELAN_NUMERIC_SIMD_H

// ORVELAN_FORCE_SCALAR comes from the ORVELAN_SCALAR build option, so that
// the portable paths are built and tested on x86-64 too.
#if defined(__SSE2__) && !defined(ORVELAN_FORCE_SCALAR)
#define ORVELAN_USE_SSE2 1
#include <emmintrin.h>
#else
#define ORVELAN_USE_SSE2 0
#endif

#endif
