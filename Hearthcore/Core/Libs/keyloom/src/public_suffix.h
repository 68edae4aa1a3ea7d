// The public suffix list and the host parser behind host roots, suffixes and host matching.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ip_address.h"
#include "utils.h"

namespace keyloom {

enum class SuffixSection { Icann, Private };

struct SuffixRule {
    std::string text;  // for example co.uk, *.zz, !shop.zz
    SuffixSection section;
};

// A parsed list. Rules are indexed from their last label leftwards; a lookup gives the result of going through
// the rules that end in the domain's last label in file order, the longest hit winning and the later of two
// equally long hits winning.
class PublicSuffixList {
public:
    static Outcome<PublicSuffixList> parse(std::string_view text);
    static Outcome<PublicSuffixList> load_file(const std::string &path);

    // Number of labels of the public suffix of a domain given as its labels in matching form, rightmost first.
    // A domain that no rule hits (none ends in its last label, or none of those matches) falls under the
    // implicit rule "*": its last label.
    size_t suffix_length(const std::string_view *labels_rtl, size_t count) const;

    const std::vector<SuffixRule> &rules() const { return rules_; }

private:
    struct Node {
        std::vector<std::pair<std::string, uint32_t>> exact;      // sorted by label
        std::vector<std::pair<std::string, uint32_t>> exception;  // "!label", sorted by label without "!"
        uint32_t wildcard = 0;                                    // child for "*"; 0 when none
        int64_t rule = -1;                                        // file index of the last rule ending here
        bool exception_rule = false;                              // that rule's leftmost label begins with "!"
    };
    static uint32_t find(const std::vector<std::pair<std::string, uint32_t>> &v, std::string_view label);
    uint32_t child(uint32_t node, std::string_view label, int kind);
    void walk(uint32_t node, size_t depth, const std::string_view *labels, size_t count, size_t &best_count,
              int64_t &best_rule, bool &best_exception) const;

    std::vector<Node> nodes_;
    std::vector<SuffixRule> rules_;
};

inline constexpr size_t kMaxDomainLabels = 127;

// A host as the lookups take it: an IP address or a domain.
struct ParsedHost {
    bool is_ip = false;
    IpAddress ip;
    // Domain: the labels for results (ASCII when the argument was ASCII, else Unicode) and for matching (Unicode
    // form), each joined by ".", lower case and without a trailing dot, with the offset of each label.
    std::string output;
    std::string match;  // empty when it equals `output`
    size_t label_count = 0;
    std::array<uint32_t, kMaxDomainLabels> output_starts{};
    std::array<uint32_t, kMaxDomainLabels> match_starts{};
};

Outcome<ParsedHost> parse_host(std::string_view host);

// The rightmost `labels` labels of a parsed domain's output form.
std::string domain_tail(const ParsedHost &host, size_t labels);

// Root and suffix of a parsed domain under a list; empty optional when absent.
std::optional<std::string> domain_root(const PublicSuffixList &list, const ParsedHost &host);
std::optional<std::string> domain_suffix(const PublicSuffixList &list, const ParsedHost &host);

Outcome<std::string> initialise_public_suffix_list_impl(std::string_view path);
Outcome<std::string> get_host_root_impl(std::string_view host);
Outcome<std::string> get_host_suffix_impl(std::string_view host);
Outcome<std::string> check_hosts_match_impl(std::string_view host_a, std::string_view host_b);

}  // namespace keyloom
