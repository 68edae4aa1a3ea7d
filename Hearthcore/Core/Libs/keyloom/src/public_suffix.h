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

inline constexpr size_t kMaxDomainLabels = 127;

// A host as the lookups take it: an IP address or a domain.
struct ParsedHost {
    bool is_ip = false;
    IpAddress ip;
    // Domain: the labels for results (ASCII when the argument was ASCII, else Unicode) and for matching (Unicode
    // form), each joined by ".", lower case and without a trailing dot, with the offset of each label. Only the
    // first label_count offsets are set.
    std::string output;
    std::string match;  // empty when it equals `output`
    size_t label_count = 0;
    std::array<uint32_t, kMaxDomainLabels> output_starts;
    std::array<uint32_t, kMaxDomainLabels> match_starts;
};

inline constexpr char kInvalidHost[] = "invalid host: not a domain name or an IP address";

// Reads a host as a domain or, failing that, as an IP address (brackets allowed). False when it is neither.
bool parse_host(std::string_view host, ParsedHost &out);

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
    size_t suffix_length(const ParsedHost &domain) const;

    const std::vector<SuffixRule> &rules() const { return rules_; }

private:
    enum EdgeKind : uint8_t { kExact = 1, kException = 2 };
    struct Node {
        uint32_t wildcard = 0;        // child for "*"; 0 when none
        uint32_t exact_children = 0;  // number of edges of each kind leaving the node
        uint32_t exception_children = 0;
        int64_t rule = -1;            // file index of the last rule ending here
        bool exception_rule = false;  // that rule's leftmost label begins with "!"
    };
    // One labelled edge of the rule tree, in an open-addressing table keyed by parent, kind and label.
    struct Edge {
        uint64_t hash = 0;
        uint32_t parent = 0;
        uint32_t child = 0;  // 0: free slot
        uint32_t label_at = 0;
        uint32_t label_size = 0;
        uint8_t kind = 0;
    };
    static uint64_t edge_hash(uint32_t parent, std::string_view label, uint8_t kind);
    uint32_t find(uint32_t parent, std::string_view label, uint8_t kind) const;
    uint32_t child(uint32_t parent, std::string_view label, uint8_t kind);
    void insert_edge(const Edge &e);
    template <class Labels>
    size_t suffix_length_with(const Labels &label, size_t count) const;
    template <class Labels>
    void walk(uint32_t node, size_t depth, const Labels &label, size_t count, size_t &best_count, int64_t &best_rule,
              bool &best_exception) const;

    std::vector<Node> nodes_;
    std::vector<Edge> edges_;
    size_t edge_count_ = 0;
    std::string arena_;  // edge labels
    std::vector<SuffixRule> rules_;
};

// Root and suffix of a parsed domain under a list; empty optional when absent.
std::optional<std::string> domain_root(const PublicSuffixList &list, const ParsedHost &host);
std::optional<std::string> domain_suffix(const PublicSuffixList &list, const ParsedHost &host);

Outcome<std::string> initialise_public_suffix_list_impl(std::string_view path);
Outcome<std::string> get_host_root_impl(std::string_view host);
Outcome<std::string> get_host_suffix_impl(std::string_view host);
Outcome<std::string> check_hosts_match_impl(std::string_view host_a, std::string_view host_b);
// The host as comparisons read it: a domain lower-cased and IDNA-mapped, each label in its ASCII form ("xn--"
// for non-ASCII labels), without a trailing dot; an IP address in its canonical text, without brackets.
Outcome<std::string> normalise_host_impl(std::string_view host);

}  // namespace keyloom
