// Symbols of MWFSEvents that the programs, Hearthcore and the tests use. Everything else stays hidden.
#pragma once

#if defined(__GNUC__)
#define MWFSEVENTS_EXPORT __attribute__((visibility("default")))
#else
#define MWFSEVENTS_EXPORT
#endif
