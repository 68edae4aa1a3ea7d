// libcurl made ready once for the process, before any other call of libcurl's: its memory functions (which wipe
// what they free) set, and the list of session workers made right after it (see Session.cpp).
#pragma once

namespace mwhttp::detail {

void initialiseCurl();

}  // namespace mwhttp::detail
