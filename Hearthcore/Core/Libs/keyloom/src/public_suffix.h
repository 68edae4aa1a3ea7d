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

// A rule as the list holds it: its text (for example co.uk, *.zz, !shop.zz) and its section.
struct SuffixRule {
    std::string_view text;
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
//
// The list stays in memory for the life of the process, so it is kept compact: the rules' texts in one buffer,
// a rule as the offset of its text, and the rule tree as flat arrays, each node's labelled edges side by side and
// sorted by label (the labels are read from the rules' texts); the root's edges are also found by a small hash
// table, as every lookup starts there.
class PublicSuffixList {
public:
    static Outcome<PublicSuffixList> parse(std::string_view text);
    static Outcome<PublicSuffixList> load_file(const std::string &path);

    // Number of labels of the public suffix of a domain given as its labels in matching form, rightmost first.
    // A domain that no rule hits (none ends in its last label, or none of those matches) falls under the
    // implicit rule "*": its last label.
    size_t suffix_length(const std::string_view *labels_rtl, size_t count) const;
    size_t suffix_length(const ParsedHost &domain) const;

    // The rules in file order.
    size_t rule_count() const { return rule_starts_.size(); }
    SuffixRule rule(size_t i) const;

private:
    class Builder;
    static constexpr uint32_t kPrivateRule = 0x80000000u;    // in a rule's start: the rule is a private one
    static constexpr uint32_t kExceptionRule = 0x80000000u;  // in a node's rule: its leftmost label begins with "!"
    struct Node {
        uint32_t first_edge = 0;  // its exact edges, then its exception edges
        uint32_t exact_children = 0;
        uint32_t exception_children = 0;
        uint32_t wildcard = 0;  // child for "*"; 0 when none
        uint32_t rule = 0;      // 1 + file index of the last rule ending here (0: none), and kExceptionRule
    };
    struct Edge {
        uint32_t label_at = 0;  // in text_
        uint32_t label_size = 0;
        uint32_t child = 0;
    };
    std::string_view label_of(const Edge &e) const { return std::string_view(text_).substr(e.label_at, e.label_size); }
    // The child under an edge of the node's `count` edges from `first` whose label is `label`; 0 when none.
    uint32_t find(uint32_t first, uint32_t count, std::string_view label) const;
    // The same among the root's edges (the rules' last labels, over a thousand), through root_slots_.
    uint32_t find_group(std::string_view label) const;
    static uint32_t label_hash(std::string_view label);
    template <class Labels>
    size_t suffix_length_with(const Labels &label, size_t count) const;
    template <class Labels>
    void walk(uint32_t node, size_t depth, const Labels &label, size_t count, size_t &best_count, int64_t &best_rule,
              bool &best_exception) const;

    std::string text_;                   // the rules' texts, one after the other
    std::vector<uint32_t> rule_starts_;  // where each rule's text begins, and kPrivateRule
    std::vector<Node> nodes_;            // nodes_[0]: the root, whose children are keyed by the rules' last labels
    std::vector<Edge> edges_;
    // The root's edges by the hash of their labels, open addressing: 1 + the edge's index, 0 for an empty slot.
    std::vector<uint32_t> root_slots_;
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
