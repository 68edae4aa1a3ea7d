// Symbols of MWHTTP that other libraries, the programs and the tests use. Everything else stays hidden.
#pragma once

#if defined(__GNUC__)
#define MWHTTP_EXPORT __attribute__((visibility("default")))
#else
#define MWHTTP_EXPORT
#endif
