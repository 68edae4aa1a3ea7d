// The crypto core's seam to two outside libraries it may not include itself: IDNA (libidn2) for host names and
// the zxcvbn estimator (libzxcvbn). The functions are implemented by the small keyloom_adapters library in
// ../adapters, which keyloom is linked with; nothing else of those libraries reaches the core.
#pragma once

#include <string>
#include <string_view>

namespace keyloom::adapters {

// UTS #46 (non-transitional) ToASCII of one label: lower-cased, mapped and, when not ASCII, punycode with the
// "xn--" prefix. False when the label is not valid IDNA.
bool idna_label_to_ascii(std::string_view label, std::string &out);

// ToUnicode of one ASCII label ("xn--" labels decoded). False when it does not decode.
bool idna_label_to_unicode(std::string_view ascii_label, std::string &out);

// The zxcvbn estimate of a NUL-terminated password, without user words: its entropy in bits, that is the base-2
// logarithm of the number of guesses of the cheapest sequence of matches.
double zxcvbn_entropy_bits(const char *password);

}  // namespace keyloom::adapters
