// IDNA through libidn2 for the crypto core's host parser.
#include <idn2.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "adapters.h"

namespace keyloom::adapters {

namespace {

bool convert(std::string_view label, std::string &out, bool to_ascii) {
    std::string input(label);  // libidn2 takes NUL-terminated text
    char *result = nullptr;
    int rc = to_ascii ? idn2_to_ascii_8z(input.c_str(), &result, IDN2_NONTRANSITIONAL)
                      : idn2_to_unicode_8z8z(input.c_str(), &result, IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK || result == nullptr) {
        idn2_free(result);
        return false;
    }
    out.assign(result);
    idn2_free(result);
    return true;
}

}  // namespace

bool idna_label_to_ascii(std::string_view label, std::string &out) {
    return convert(label, out, true);
}

bool idna_label_to_unicode(std::string_view ascii_label, std::string &out) {
    return convert(ascii_label, out, false);
}

}  // namespace keyloom::adapters
