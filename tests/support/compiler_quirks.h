// GCC 12, at -O2 and above, reports a memcpy or memcmp of an impossible
// size (2^63 bytes and more) deep inside its own inlined std::string
// operator+ on a literal and std::vector's comparison (-Wrestrict,
// -Wstringop-overread): false positives of the inlining, about strings and
// vectors of a few bytes. KEL_GCC_FALSE_POSITIVE(statement) quiets the two
// warnings for the one statement where GCC gives them; other compilers see
// the statement alone.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define KEL_GCC_FALSE_POSITIVE(...)                                                                        \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")                       \
        _Pragma("GCC diagnostic ignored \"-Wstringop-overread\"") __VA_ARGS__ _Pragma("GCC diagnostic pop")
#else
#define KEL_GCC_FALSE_POSITIVE(...) __VA_ARGS__
#endif
