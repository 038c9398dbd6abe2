// Compiler-specific attributes, each behind one name, so that the rest of the
// program is plain C++17; elsewhere than GCC and Clang they are left out.
#ifndef ORVELAN_PLATFORM_COMPILER_H
#define ORVELAN_PLATFORM_COMPILER_H

#if defined(__GNUC__)
// printf-style checking of a member's format string and its arguments.
#define ORVELAN_PRINTF_FORMAT(format_index, first_arg) \
    __attribute__((format(printf, format_index, first_arg)))
#else
#define ORVELAN_PRINTF_FORMAT(format_index, first_arg)
#endif

#endif
