#pragma once

// One line per target that a benchmark measures, beside its own figures: scripts/bench.sh
// gathers these lines from every benchmark into one table at the end.
//
//   @target <scenario>\t<measured>\t<target>\t<met|MISSED>

#include <cstdarg>
#include <cstdio>
#include <string>

inline void ReportTarget(const std::string& scenario, const std::string& measured,
                         const char* target, bool met)
{
    std::printf("@target %s\t%s\t%s\t%s\n", scenario.c_str(), measured.c_str(), target,
                met ? "met" : "MISSED");
    std::fflush(stdout);
}

// A figure written as printf writes it.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline std::string
Measured(const char* format, ...)
{
    char text[200];
    va_list values;
    va_start(values, format);
    std::vsnprintf(text, sizeof text, format, values);
    va_end(values);
    return text;
}
