#include "public_suffix.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

#include "adapters.h"
#include "storage.h"
#include "structs.h"

namespace keyloom {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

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
    const bool ascii = std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });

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
            std::string_view label = std::string_view(out.output).substr(out.output_starts[i], end - out.output_starts[i]);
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

std::string_view label_at(const std::string &text, const std::array<uint32_t, kMaxDomainLabels> &starts,
                          size_t count, size_t i) {
    size_t end = i + 1 < count ? starts[i + 1] - 1 : text.size();
    return std::string_view(text).substr(starts[i], end - starts[i]);
}

}  // namespace

// ---- the list ----

uint64_t PublicSuffixList::edge_hash(uint32_t parent, std::string_view label, uint8_t kind) {
    uint64_t h = 0xcbf29ce484222325ULL ^ (uint64_t{parent} << 8) ^ kind;
    for (char c : label) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 32);
}

uint32_t PublicSuffixList::find(uint32_t parent, std::string_view label, uint8_t kind) const {
    if (edges_.empty()) return 0;
    const uint64_t h = edge_hash(parent, label, kind);
    const size_t mask = edges_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const Edge &e = edges_[i];
        if (e.child == 0) return 0;
        if (e.hash == h && e.parent == parent && e.kind == kind &&
            std::string_view(arena_).substr(e.label_at, e.label_size) == label) {
            return e.child;
        }
    }
}

void PublicSuffixList::insert_edge(const Edge &e) {
    const size_t mask = edges_.size() - 1;
    size_t i = e.hash & mask;
    while (edges_[i].child != 0) i = (i + 1) & mask;
    edges_[i] = e;
}

uint32_t PublicSuffixList::child(uint32_t parent, std::string_view label, uint8_t kind) {
    if (kind == kExact && label == "*" && parent != 0) {
        if (nodes_[parent].wildcard == 0) {
            nodes_[parent].wildcard = static_cast<uint32_t>(nodes_.size());
            nodes_.emplace_back();
        }
        return nodes_[parent].wildcard;
    }
    if (uint32_t existing = find(parent, label, kind)) return existing;
    // Keep the table at most half full.
    if ((edge_count_ + 1) * 2 > edges_.size()) {
        std::vector<Edge> old = std::move(edges_);
        edges_.assign(old.empty() ? 1024 : old.size() * 2, Edge{});
        for (const Edge &e : old) {
            if (e.child != 0) insert_edge(e);
        }
    }
    const uint32_t id = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
    Edge e;
    e.hash = edge_hash(parent, label, kind);
    e.parent = parent;
    e.child = id;
    e.label_at = static_cast<uint32_t>(arena_.size());
    e.label_size = static_cast<uint32_t>(label.size());
    e.kind = kind;
    arena_.append(label);
    insert_edge(e);
    ++edge_count_;
    (kind == kException ? nodes_[parent].exception_children : nodes_[parent].exact_children)++;
    return id;
}

Outcome<PublicSuffixList> PublicSuffixList::parse(std::string_view text) {
    if (auto e = utf8_error(text)) return fail("public suffix list is not UTF-8: " + *e);
    PublicSuffixList list;
    list.nodes_.emplace_back();  // root: its children are the groups, keyed by the rules' last labels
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
        const uint32_t index = static_cast<uint32_t>(list.rules_.size());
        list.rules_.push_back({std::string(rule), section});

        // Walk the labels from the right; the group key is matched as it is written.
        uint32_t node = list.child(0, key, kExact);
        std::string_view rest = dot == std::string_view::npos ? std::string_view() : rule.substr(0, dot);
        bool leftmost_exception = false;
        while (dot != std::string_view::npos) {
            size_t d = rest.rfind('.');
            std::string_view label = d == std::string_view::npos ? rest : rest.substr(d + 1);
            if (!label.empty() && label.front() == '!') {
                node = list.child(node, label.substr(1), kException);
                leftmost_exception = true;
            } else {
                node = list.child(node, label, kExact);
                leftmost_exception = false;
            }
            if (d == std::string_view::npos) break;
            rest = rest.substr(0, d);
        }
        if (dot == std::string_view::npos) leftmost_exception = !rule.empty() && rule.front() == '!';
        list.nodes_[node].rule = index;
        list.nodes_[node].exception_rule = leftmost_exception;
    }
    if (list.rules_.empty()) return fail("public suffix list holds no rules");
    return list;
}

Outcome<PublicSuffixList> PublicSuffixList::load_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("could not open public suffix list file " + path);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return fail("could not read public suffix list file " + path);
    return parse(buffer.str());
}

template <class Labels>
void PublicSuffixList::walk(uint32_t node, size_t depth, const Labels &label, size_t count, size_t &best_count,
                            int64_t &best_rule, bool &best_exception) const {
    const Node &n = nodes_[node];
    if (n.rule >= 0 && (depth > best_count || (depth == best_count && n.rule > best_rule))) {
        best_count = depth;
        best_rule = n.rule;
        best_exception = n.exception_rule;
    }
    if (depth == count) return;
    const std::string_view l = label(depth);
    if (n.exact_children != 0) {
        if (uint32_t c = find(node, l, kExact)) walk(c, depth + 1, label, count, best_count, best_rule, best_exception);
    }
    if (n.wildcard != 0) walk(n.wildcard, depth + 1, label, count, best_count, best_rule, best_exception);
    if (n.exception_children != 0) {
        if (uint32_t c = find(node, l, kException)) {
            walk(c, depth + 1, label, count, best_count, best_rule, best_exception);
        }
    }
}

template <class Labels>
size_t PublicSuffixList::suffix_length_with(const Labels &label, size_t count) const {
    if (count == 0) return 0;
    const uint32_t group = find(0, label(0), kExact);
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
