#include "public_suffix.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include "adapters.h"
#include "storage.h"
#include "structs.h"

namespace keyloom {

namespace {

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A label of ASCII letters and digits with hyphens inside only.
bool valid_ascii_label(std::string_view label) {
    if (label.empty() || !is_ascii_alnum(label.front()) || !is_ascii_alnum(label.back())) return false;
    for (char c : label) {
        if (!is_ascii_alnum(c) && c != '-') return false;
    }
    return true;
}

// True when the whole label reads as a floating-point number (1, 1e5, inf, nan, ...).
bool reads_as_number(std::string_view label) {
    double value = 0;
    auto [end, ec] = std::from_chars(label.data(), label.data() + label.size(), value);
    return ec == std::errc() && end == label.data() + label.size();
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N') &&
           label[2] == '-' && label[3] == '-';
}

// Splits at "." and the other full stops that IDNA maps to it (U+3002, U+FF0E, U+FF61).
template <class F>
void for_each_label(std::string_view s, F &&f) {
    size_t start = 0, i = 0;
    while (i < s.size()) {
        size_t sep = 0;
        if (s[i] == '.') {
            sep = 1;
        } else if (s.substr(i, 3) == "\xE3\x80\x82" || s.substr(i, 3) == "\xEF\xBC\x8E" ||
                   s.substr(i, 3) == "\xEF\xBD\xA1") {
            sep = 3;
        }
        if (sep > 0) {
            f(s.substr(start, i - start));
            i += sep;
            start = i;
        } else {
            ++i;
        }
    }
    f(s.substr(start));
}

std::optional<std::string_view> strip_brackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.substr(0, 2) != "[[" && host.back() == ']' &&
        host.substr(host.size() - 2) != "]]") {
        return host.substr(1, host.size() - 2);
    }
    return std::nullopt;
}

// The domain reading of a host, or nothing when its syntax is not that of a domain.
bool parse_domain(std::string_view host, ParsedHost &out) {
    if (host.empty() || host.front() == '.') return false;
    const bool ascii =
        std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });

    // Pure ASCII without "xn--" labels is its own IDNA form once lower-cased.
    if (ascii) {
        std::string_view h = host;
        if (h.back() == '.') h.remove_suffix(1);
        out.output.resize(h.size());
        size_t count = 0;
        bool ace = false;
        size_t start = 0;
        for (size_t i = 0; i <= h.size(); ++i) {
            if (i == h.size() || h[i] == '.') {
                if (count == kMaxDomainLabels) return false;
                std::string_view label = h.substr(start, i - start);
                if (!valid_ascii_label(label)) return false;
                ace = ace || starts_with_ace_prefix(label);
                out.output_starts[count++] = static_cast<uint32_t>(start);
                start = i + 1;
                if (i < h.size()) out.output[i] = '.';
            } else {
                char c = h[i];
                out.output[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            }
        }
        out.label_count = count;
        if (reads_as_number(std::string_view(out.output).substr(out.output_starts[count - 1]))) return false;
        if (!ace) return true;
        // Punycode labels must decode; they are matched in their Unicode form.
        out.match.clear();
        for (size_t i = 0; i < count; ++i) {
            size_t end = i + 1 < count ? out.output_starts[i + 1] - 1 : out.output.size();
            std::string_view label =
                std::string_view(out.output).substr(out.output_starts[i], end - out.output_starts[i]);
            if (i > 0) out.match.push_back('.');
            out.match_starts[i] = static_cast<uint32_t>(out.match.size());
            if (starts_with_ace_prefix(label)) {
                std::string checked, unicode;
                if (!adapters::idna_label_to_ascii(label, checked) || checked != label ||
                    !adapters::idna_label_to_unicode(label, unicode)) {
                    return false;
                }
                out.match.append(unicode);
            } else {
                out.match.append(label);
            }
        }
        return true;
    }

    // Otherwise label by label through IDNA; results are given in the Unicode form.
    std::vector<std::string_view> raw;
    for_each_label(host, [&](std::string_view l) { raw.push_back(l); });
    if (raw.size() > 1 && raw.back().empty()) raw.pop_back();
    if (raw.size() > kMaxDomainLabels) return false;
    std::string last_ascii;
    out.output.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        std::string_view label = raw[i];
        std::string ascii_label, unicode;
        const bool label_ascii =
            std::all_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (label_ascii && !starts_with_ace_prefix(label)) {
            for (char c : label) ascii_label.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
            unicode = ascii_label;
        } else {
            if (!adapters::idna_label_to_ascii(label, ascii_label)) return false;
            if (!adapters::idna_label_to_unicode(ascii_label, unicode)) return false;
        }
        if (!valid_ascii_label(ascii_label)) return false;
        if (i > 0) out.output.push_back('.');
        out.output_starts[i] = static_cast<uint32_t>(out.output.size());
        out.output.append(unicode);
        last_ascii = std::move(ascii_label);
    }
    out.label_count = raw.size();
    out.match.clear();
    if (reads_as_number(last_ascii)) return false;
    return true;
}

std::string_view label_at(const std::string &text, const std::array<uint32_t, kMaxDomainLabels> &starts, size_t count,
                          size_t i) {
    size_t end = i + 1 < count ? starts[i + 1] - 1 : text.size();
    return std::string_view(text).substr(starts[i], end - starts[i]);
}

}  // namespace

// ---- the list ----

// Makes the rule tree while the rules are read: edges in an open-addressing table keyed by parent, kind and label,
// moved into the list's sorted arrays at the end.
class PublicSuffixList::Builder {
public:
    enum Kind : uint8_t { kExact = 1, kException = 2 };

    explicit Builder(PublicSuffixList &list) : list_(list) { list_.nodes_.emplace_back(); }

    // The child of `parent` under the label at `label_at` in the list's text, made when absent.
    uint32_t child(uint32_t parent, uint32_t label_at, uint32_t label_size, Kind kind) {
        const std::string_view label = std::string_view(list_.text_).substr(label_at, label_size);
        if (kind == kExact && label == "*" && parent != 0) {
            if (list_.nodes_[parent].wildcard == 0) {
                list_.nodes_[parent].wildcard = static_cast<uint32_t>(list_.nodes_.size());
                list_.nodes_.emplace_back();
            }
            return list_.nodes_[parent].wildcard;
        }
        const uint64_t h = hash(parent, label, kind);
        if (uint32_t existing = find(h, parent, label, kind)) return existing;
        // Keep the table at most half full.
        if ((count_ + 1) * 2 > table_.size()) {
            std::vector<Pending> old = std::move(table_);
            table_.assign(old.empty() ? 1024 : old.size() * 2, Pending{});
            for (const Pending &e : old) {
                if (e.child != 0) insert(e);
            }
        }
        const uint32_t id = static_cast<uint32_t>(list_.nodes_.size());
        list_.nodes_.emplace_back();
        insert({h, parent, id, label_at, label_size, kind});
        ++count_;
        return id;
    }

    // Moves the edges into the list: each node's side by side, its exact edges first, each kind sorted by label.
    void finish() {
        std::vector<Pending> edges;
        edges.reserve(count_);
        for (const Pending &e : table_) {
            if (e.child != 0) edges.push_back(e);
        }
        table_ = {};
        const std::string_view text = list_.text_;
        std::sort(edges.begin(), edges.end(), [text](const Pending &a, const Pending &b) {
            if (a.parent != b.parent) return a.parent < b.parent;
            if (a.kind != b.kind) return a.kind < b.kind;
            return text.substr(a.label_at, a.label_size) < text.substr(b.label_at, b.label_size);
        });
        list_.edges_.reserve(edges.size());
        for (const Pending &e : edges) {
            Node &parent = list_.nodes_[e.parent];
            if (parent.exact_children + parent.exception_children == 0)
                parent.first_edge = static_cast<uint32_t>(list_.edges_.size());
            (e.kind == kException ? parent.exception_children : parent.exact_children)++;
            list_.edges_.push_back({e.label_at, e.label_size, e.child});
        }
        const Node &root = list_.nodes_[0];
        size_t slots = 16;
        while (slots < root.exact_children * 2) slots *= 2;
        list_.root_slots_.assign(slots, 0);
        for (uint32_t i = root.first_edge; i < root.first_edge + root.exact_children; ++i) {
            size_t at = label_hash(list_.label_of(list_.edges_[i])) & (slots - 1);
            while (list_.root_slots_[at] != 0) at = (at + 1) & (slots - 1);
            list_.root_slots_[at] = i + 1;
        }
        list_.nodes_.shrink_to_fit();
        list_.text_.shrink_to_fit();
        list_.rule_starts_.shrink_to_fit();
    }

private:
    struct Pending {
        uint64_t hash = 0;
        uint32_t parent = 0;
        uint32_t child = 0;  // 0: free slot
        uint32_t label_at = 0;
        uint32_t label_size = 0;
        uint8_t kind = 0;
    };

    static uint64_t hash(uint32_t parent, std::string_view label, uint8_t kind) {
        uint64_t h = 0xcbf29ce484222325ULL ^ (uint64_t{parent} << 8) ^ kind;
        for (char c : label) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9ULL;
        return h ^ (h >> 32);
    }
    uint32_t find(uint64_t h, uint32_t parent, std::string_view label, uint8_t kind) const {
        if (table_.empty()) return 0;
        const size_t mask = table_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const Pending &e = table_[i];
            if (e.child == 0) return 0;
            if (e.hash == h && e.parent == parent && e.kind == kind &&
                std::string_view(list_.text_).substr(e.label_at, e.label_size) == label) {
                return e.child;
            }
        }
    }
    void insert(const Pending &e) {
        const size_t mask = table_.size() - 1;
        size_t i = e.hash & mask;
        while (table_[i].child != 0) i = (i + 1) & mask;
        table_[i] = e;
    }

    PublicSuffixList &list_;
    std::vector<Pending> table_;
    size_t count_ = 0;
};

uint32_t PublicSuffixList::find(uint32_t first, uint32_t count, std::string_view label) const {
    if (count == 0) return 0;
    const auto begin = edges_.begin() + first;
    const auto end = begin + count;
    const auto at =
        std::lower_bound(begin, end, label, [this](const Edge &e, std::string_view l) { return label_of(e) < l; });
    return at != end && label_of(*at) == label ? at->child : 0;
}

uint32_t PublicSuffixList::label_hash(std::string_view label) {
    uint32_t h = 0x811c9dc5u;
    for (char c : label) h = (h ^ static_cast<unsigned char>(c)) * 0x01000193u;
    return h ^ (h >> 15);
}

uint32_t PublicSuffixList::find_group(std::string_view label) const {
    if (root_slots_.empty()) return 0;
    const size_t mask = root_slots_.size() - 1;
    for (size_t at = label_hash(label) & mask;; at = (at + 1) & mask) {
        const uint32_t slot = root_slots_[at];
        if (slot == 0) return 0;
        if (label_of(edges_[slot - 1]) == label) return edges_[slot - 1].child;
    }
}

SuffixRule PublicSuffixList::rule(size_t i) const {
    const uint32_t start = rule_starts_[i] & ~kPrivateRule;
    const size_t end = i + 1 < rule_starts_.size() ? rule_starts_[i + 1] & ~kPrivateRule : text_.size();
    return {std::string_view(text_).substr(start, end - start),
            (rule_starts_[i] & kPrivateRule) != 0 ? SuffixSection::Private : SuffixSection::Icann};
}

Outcome<PublicSuffixList> PublicSuffixList::parse(std::string_view text) {
    // Offsets into the rules' texts and rule numbers are 31 bits.
    if (text.size() >= kPrivateRule) return fail("public suffix list is too large");
    if (auto e = utf8_error(text)) return fail("public suffix list is not UTF-8: " + *e);
    PublicSuffixList list;
    Builder tree(list);
    bool in_section = false;
    SuffixSection section = SuffixSection::Icann;
    size_t line_number = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find("BEGIN ICANN DOMAINS") != std::string_view::npos) {
            in_section = true;
            section = SuffixSection::Icann;
            continue;
        }
        if (line.find("BEGIN PRIVATE DOMAINS") != std::string_view::npos) {
            in_section = true;
            section = SuffixSection::Private;
            continue;
        }
        if (line.substr(0, 2) == "//" || !in_section) continue;
        size_t b = 0;
        while (b < line.size() && is_ascii_space(line[b])) ++b;
        size_t e = b;
        while (e < line.size() && !is_ascii_space(line[e])) ++e;
        std::string_view rule = line.substr(b, e - b);
        if (rule.empty()) continue;
        size_t dot = rule.rfind('.');
        std::string_view key = dot == std::string_view::npos ? rule : rule.substr(dot + 1);
        if (key.empty()) {
            return fail("public suffix list line " + std::to_string(line_number) + ": rule has an empty last label");
        }
        const uint32_t index = static_cast<uint32_t>(list.rule_starts_.size());
        const uint32_t start = static_cast<uint32_t>(list.text_.size());
        list.rule_starts_.push_back(start | (section == SuffixSection::Private ? kPrivateRule : 0));
        list.text_.append(rule);
        // A label of the rule as the place of its text in the list's.
        auto at = [&](std::string_view label) { return start + static_cast<uint32_t>(label.data() - rule.data()); };

        // Walk the labels from the right; the group key is matched as it is written.
        uint32_t node = tree.child(0, at(key), static_cast<uint32_t>(key.size()), Builder::kExact);
        std::string_view rest = dot == std::string_view::npos ? std::string_view() : rule.substr(0, dot);
        bool leftmost_exception = false;
        while (dot != std::string_view::npos) {
            size_t d = rest.rfind('.');
            std::string_view label = d == std::string_view::npos ? rest : rest.substr(d + 1);
            if (!label.empty() && label.front() == '!') {
                label.remove_prefix(1);
                node = tree.child(node, at(label), static_cast<uint32_t>(label.size()), Builder::kException);
                leftmost_exception = true;
            } else {
                node = tree.child(node, at(label), static_cast<uint32_t>(label.size()), Builder::kExact);
                leftmost_exception = false;
            }
            if (d == std::string_view::npos) break;
            rest = rest.substr(0, d);
        }
        if (dot == std::string_view::npos) leftmost_exception = !rule.empty() && rule.front() == '!';
        list.nodes_[node].rule = (index + 1) | (leftmost_exception ? kExceptionRule : 0);
    }
    if (list.rule_starts_.empty()) return fail("public suffix list holds no rules");
    tree.finish();
    return list;
}

Outcome<PublicSuffixList> PublicSuffixList::load_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("could not open public suffix list file " + path);
    std::string text;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // Refused before its memory is spent, as parse() would refuse it.
    if (size >= static_cast<std::streamoff>(kPrivateRule)) return fail("public suffix list is too large");
    if (size > 0) {
        in.seekg(0, std::ios::beg);
        text.resize(static_cast<size_t>(size));
        in.read(text.data(), size);
        text.resize(static_cast<size_t>(in.gcount()));
    } else {
        // A file whose size is not known ahead (a pipe, a file of /proc) is read to its end, within the bound.
        in.clear();
        in.seekg(0, std::ios::beg);
        in.clear();
        char buffer[65536];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            text.append(buffer, static_cast<size_t>(in.gcount()));
            if (text.size() >= kPrivateRule) return fail("public suffix list is too large");
        }
    }
    if (in.bad()) return fail("could not read public suffix list file " + path);
    return parse(text);
}

template <class Labels>
void PublicSuffixList::walk(uint32_t node, size_t depth, const Labels &label, size_t count, size_t &best_count,
                            int64_t &best_rule, bool &best_exception) const {
    const Node &n = nodes_[node];
    if (n.rule != 0) {
        const int64_t rule = static_cast<int64_t>(n.rule & ~kExceptionRule) - 1;
        if (depth > best_count || (depth == best_count && rule > best_rule)) {
            best_count = depth;
            best_rule = rule;
            best_exception = (n.rule & kExceptionRule) != 0;
        }
    }
    if (depth == count) return;
    const std::string_view l = label(depth);
    if (uint32_t c = find(n.first_edge, n.exact_children, l)) {
        walk(c, depth + 1, label, count, best_count, best_rule, best_exception);
    }
    if (n.wildcard != 0) walk(n.wildcard, depth + 1, label, count, best_count, best_rule, best_exception);
    if (uint32_t c = find(n.first_edge + n.exact_children, n.exception_children, l)) {
        walk(c, depth + 1, label, count, best_count, best_rule, best_exception);
    }
}

template <class Labels>
size_t PublicSuffixList::suffix_length_with(const Labels &label, size_t count) const {
    if (count == 0) return 0;
    const uint32_t group = find_group(label(0));
    if (group == 0) return 1;  // no rule ends in this label: the implicit rule
    size_t best_count = 0;
    int64_t best_rule = -1;
    bool best_exception = false;
    walk(group, 1, label, count, best_count, best_rule, best_exception);
    if (best_rule < 0) return 1;  // rules end in this label but none matches: the implicit rule as well
    return best_exception ? best_count - 1 : best_count;
}

size_t PublicSuffixList::suffix_length(const std::string_view *labels_rtl, size_t count) const {
    return suffix_length_with([labels_rtl](size_t i) { return labels_rtl[i]; }, count);
}

size_t PublicSuffixList::suffix_length(const ParsedHost &host) const {
    const std::string &text = host.match.empty() ? host.output : host.match;
    const auto &starts = host.match.empty() ? host.output_starts : host.match_starts;
    const size_t n = host.label_count;
    return suffix_length_with([&](size_t i) { return label_at(text, starts, n, n - 1 - i); }, n);
}

// ---- hosts ----

bool parse_host(std::string_view host, ParsedHost &out) {
    out.is_ip = false;
    if (parse_domain(host, out)) return true;
    std::string_view ip_text = host;
    if (auto inner = strip_brackets(host)) ip_text = *inner;
    if (auto ip = parse_ip(ip_text)) {
        out.is_ip = true;
        out.ip = *ip;
        return true;
    }
    return false;
}

std::string domain_tail(const ParsedHost &host, size_t labels) {
    if (labels == 0) return "";
    return host.output.substr(host.output_starts[host.label_count - labels]);
}

std::optional<std::string> domain_suffix(const PublicSuffixList &list, const ParsedHost &host) {
    size_t n = list.suffix_length(host);
    if (n == 0) return std::nullopt;
    return domain_tail(host, n);
}

std::optional<std::string> domain_root(const PublicSuffixList &list, const ParsedHost &host) {
    size_t n = list.suffix_length(host);
    if (n == 0 || host.label_count <= n) return std::nullopt;
    return domain_tail(host, n + 1);
}

// ---- the C functions' bodies ----
//
// Hosts are parsed before the list lock is taken (parsing does not read the list), so IDNA work of one caller
// never holds up another; a lookup still sees one whole list, the old or the new.

Outcome<std::string> initialise_public_suffix_list_impl(std::string_view path) {
    if (auto e = utf8_error(path)) return fail(*e);
    auto loaded = PublicSuffixList::load_file(std::string(path));
    if (!loaded) return loaded.failure();
    public_suffix_list().with([&](std::optional<PublicSuffixList> &held) { held = std::move(*loaded); });
    return std::string();
}

Outcome<std::string> get_host_root_impl(std::string_view host) {
    if (auto e = utf8_error(host)) return fail(*e);
    ParsedHost parsed;
    const bool ok = parse_host(host, parsed);
    return public_suffix_list().with([&](std::optional<PublicSuffixList> &list) -> Outcome<std::string> {
        if (!list) return fail("_get_host_root called before public suffix list initialization");
        if (!ok) return fail(kInvalidHost);
        if (parsed.is_ip) return std::string(host);
        auto root = domain_root(*list, parsed);
        if (!root) return fail("couldn't find root for domain");
        return std::move(*root);
    });
}

Outcome<std::string> get_host_suffix_impl(std::string_view host) {
    if (auto e = utf8_error(host)) return fail(*e);
    ParsedHost parsed;
    const bool ok = parse_host(host, parsed);
    return public_suffix_list().with([&](std::optional<PublicSuffixList> &list) -> Outcome<std::string> {
        if (!list) return fail("_get_host_suffix called before public suffix list initialization");
        if (!ok) return fail(kInvalidHost);
        if (parsed.is_ip) return fail("no suffix for IP");
        auto suffix = domain_suffix(*list, parsed);
        if (!suffix) return fail("couldn't find suffix for domain");
        return std::move(*suffix);
    });
}

Outcome<std::string> check_hosts_match_impl(std::string_view host_a, std::string_view host_b) {
    if (auto e = utf8_error(host_a)) return fail(*e);
    if (auto e = utf8_error(host_b)) return fail(*e);
    ParsedHost a, b;
    const bool a_ok = parse_host(host_a, a);
    const bool b_ok = a_ok && parse_host(host_b, b);
    return public_suffix_list().with([&](std::optional<PublicSuffixList> &list) -> Outcome<std::string> {
        if (!list) return fail("_check_hosts_match called before public suffix list initialization");
        if (!a_ok || !b_ok) return fail(kInvalidHost);
        if (a.is_ip != b.is_ip) return fail("can't compare domain to IP");
        if (a.is_ip) {
            if (a.ip == b.ip) return std::string("IPs match");
            return fail("IPs don't match");
        }
        auto root_a = domain_root(*list, a);
        auto root_b = domain_root(*list, b);
        if (!root_a || !root_b) return fail("couldn't find root for domain");
        if (*root_a == *root_b) return std::string("domain roots match");
        return fail("domain roots don't match");
    });
}

Outcome<std::string> normalise_host_impl(std::string_view host) {
    if (auto e = utf8_error(host)) return fail(*e);
    ParsedHost parsed;
    if (!parse_host(host, parsed)) return fail(kInvalidHost);
    if (parsed.is_ip) return format_ip(parsed.ip);
    // An ASCII host comes back in its checked, lower-cased ASCII form; others in their Unicode form, label by label
    // mapped to ASCII here.
    std::string out;
    out.reserve(parsed.output.size());
    for (size_t i = 0; i < parsed.label_count; ++i) {
        std::string_view label = label_at(parsed.output, parsed.output_starts, parsed.label_count, i);
        if (i > 0) out.push_back('.');
        if (std::all_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            out.append(label);
            continue;
        }
        std::string ascii;
        if (!adapters::idna_label_to_ascii(label, ascii)) return fail(kInvalidHost);
        out.append(ascii);
    }
    return out;
}

}  // namespace keyloom
