// float_rules: refuses a build whose compiler flags change floating-point
// rules, as -ffast-math and its parts do; the DEM reals depend on those rules.
#ifndef ORVELAN_NUMERIC_FLOAT_RULES_H
#define ORVELAN_NUMERIC_FLOAT_RULES_H

// The DEM's reals are read with double arithmetic rounded at every step, and
// the floats that feed the gray scale are compared, signed and narrowed as
// IEEE 754 says. A compiler told that no value is infinite or NaN, that the
// sign of a zero does not matter (the console then shows -0.0000 where 0.0000
// belongs), or that it may reassociate sums or replace a division by a
// multiplication gives other digits and other images. GCC announces each such
// flag with a macro, clang 14 only -ffast-math and -ffinite-math-only; a macro
// found stops the build here.
#if defined(__FAST_MATH__)
#error "orvelan2 needs IEEE 754 arithmetic: build without -ffast-math (it changes the DEM's reals and the images)"
#endif
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "orvelan2 needs IEEE 754 arithmetic: build without -ffinite-math-only (it changes the DEM's reals and the images)"
#endif
#if defined(__NO_SIGNED_ZEROS__)
#error "orvelan2 needs IEEE 754 arithmetic: build without -fno-signed-zeros (it changes the DEM's reals and the images)"
#endif
#if defined(__RECIPROCAL_MATH__)
#error "orvelan2 needs IEEE 754 arithmetic: build without -freciprocal-math (it changes the DEM's reals and the images)"
#endif
#if defined(__ASSOCIATIVE_MATH__)
#error "orvelan2 needs IEEE 754 arithmetic: build without -fassociative-math (it changes the DEM's reals and the images)"
#endif

#endif
