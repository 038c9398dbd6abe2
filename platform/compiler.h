// What the console asks of its compiler beyond standard C++: printf-format
// checks on formatted output, where the compiler offers them.
#ifndef ORVELAN_PLATFORM_COMPILER_H
#define ORVELAN_PLATFORM_COMPILER_H

// GCC and Clang check a printf-style call against its format string;
// `format_at` is the parameter that holds the format (counted from 1, with
// `this` counted for members), `args_at` the first variadic one, 0 for a
// va_list. Other compilers go without the check.
#if defined(__GNUC__)
#define ORVELAN_PRINTF(format_at, args_at) __attribute__((format(printf, format_at, args_at)))
#else
#define ORVELAN_PRINTF(format_at, args_at)
#endif

#endif
