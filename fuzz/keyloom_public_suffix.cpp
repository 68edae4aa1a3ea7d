// A downloaded public suffix list, and host lookups under it. The first line of the input is a host; the rest
// is the list.
#include "Hearthcore/Core/Libs/keyloom/src/public_suffix.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto text = fuzzing::view(data, size);
    auto nl = text.find('\n');
    std::string_view host = text.substr(0, nl == std::string_view::npos ? text.size() : nl);
    std::string_view list_text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    keyloom::ParsedHost parsed;
    bool is_host = keyloom::parse_host(host, parsed);
    auto list = keyloom::PublicSuffixList::parse(list_text);
    if (list.ok() && is_host) {
        (void)keyloom::domain_root(list.value(), parsed);
        (void)keyloom::domain_suffix(list.value(), parsed);
    }
    return 0;
}
