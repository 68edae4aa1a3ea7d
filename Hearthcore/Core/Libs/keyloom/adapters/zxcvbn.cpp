// The zxcvbn estimate through libzxcvbn (its dictionaries are compiled into the library).
#include <zxcvbn.h>

#include "adapters.h"

namespace keyloom::adapters {

double zxcvbn_entropy_bits(const char *password) {
    return ZxcvbnMatch(password, nullptr, nullptr);
}

}  // namespace keyloom::adapters
