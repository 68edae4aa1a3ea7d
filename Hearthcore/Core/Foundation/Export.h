// Symbols of Hearthcore that other libraries, the programs and the tests use. Everything else stays hidden.
#pragma once

#if defined(__GNUC__)
#define HEARTHCORE_EXPORT __attribute__((visibility("default")))
#else
#define HEARTHCORE_EXPORT
#endif
