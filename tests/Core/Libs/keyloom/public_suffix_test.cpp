// The public suffix list: loading, host parsing, roots, suffixes and host matching.
#include "Hearthcore/Core/Libs/keyloom/src/public_suffix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Libs/keyloom/src/storage.h"
#include "keyloom.h"
#include "tests/support/keyloom_result.h"

using namespace keyloom;
using testsupport::take;

namespace {

const std::string kDebianList = "/usr/share/publicsuffix/public_suffix_list.dat";

// The fixtures beside this file, found through the source folder CTest names (a compiler cache may make
// __FILE__ relative to the build folder).
std::string fixture(const std::string &name) {
    if (const char *source = std::getenv("QL_TEST_SOURCE_DIR"); source != nullptr && *source == '/')
        return std::string(source) + "/tests/Core/Libs/keyloom/fixtures/" + name;
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/fixtures/" + name;
}

// Writes a list text to a temporary file and returns its path.
std::string temp_list(const std::string &text) {
    static int n = 0;
    std::string path = ::testing::TempDir() + "psl_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + ".dat";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void load(const std::string &path) {
    auto r = take(initialise_public_suffix_list(path.c_str()));
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(r.body, "");
}

std::string root(const std::string &host) {
    auto r = take(get_host_root(host.c_str()));
    return r.status == 200 ? r.body : "403 " + r.body;
}

std::string suffix(const std::string &host) {
    auto r = take(get_host_suffix(host.c_str()));
    return r.status == 200 ? r.body : "403 " + r.body;
}

std::string match(const std::string &a, const std::string &b) {
    auto r = take(check_hosts_match(a.c_str(), b.c_str()));
    return std::to_string(r.status) + " " + r.body;
}

const char kNoRoot[] = "403 couldn't find root for domain";

}  // namespace

TEST(PublicSuffix, LookupsBeforeAnyLoad) {
    const bool held = public_suffix_list().with([](std::optional<PublicSuffixList> &l) { return l.has_value(); });
    if (held) GTEST_SKIP() << "a list was loaded earlier in this process";
    EXPECT_EQ(root("example.com"), "403 _get_host_root called before public suffix list initialization");
    EXPECT_EQ(suffix("example.com"), "403 _get_host_suffix called before public suffix list initialization");
    EXPECT_EQ(match("a.com", "b.com"), "403 _check_hosts_match called before public suffix list initialization");
    // The not-loaded message comes before any complaint about the host.
    EXPECT_EQ(root("bad host"), "403 _get_host_root called before public suffix list initialization");
    auto missing = take(initialise_public_suffix_list("/nonexistent/psl.dat"));
    EXPECT_EQ(missing.status, 403);
    EXPECT_EQ(root("example.com"), "403 _get_host_root called before public suffix list initialization");
}

TEST(PublicSuffix, SmallListRootsAndSuffixes) {
    load(fixture("small_list.dat"));
    struct Case {
        const char *host, *root, *suffix;
    } cases[] = {
        {"shop.example.co.uk", "example.co.uk", "co.uk"},
        {"Shop.Example.CO.UK.", "example.co.uk", "co.uk"},
        {"co.uk", kNoRoot, "co.uk"},
        {"example.com", "example.com", "com"},
        // wildcard and exception, in that order in the file
        {"shop.zz", "shop.zz", "zz"},
        {"a.b.zz", "a.b.zz", "b.zz"},
        {"b.zz", kNoRoot, "b.zz"},
        {"www.city.kawa.jp", "city.kawa.jp", "kawa.jp"},
        {"www.town.kawa.jp", "www.town.kawa.jp", "town.kawa.jp"},
        // private rules count like the others
        {"alice.hostpro.com", "alice.hostpro.com", "hostpro.com"},
        {"x.alice.hostpro.com", "alice.hostpro.com", "hostpro.com"},
        {"a.b.cloud.hostpro.com", "a.b.cloud.hostpro.com", "b.cloud.hostpro.com"},
        // no rule ends in the last label: the implicit rule
        {"shop.example.zzzz", "example.zzzz", "zzzz"},
        {"localhost", kNoRoot, "localhost"},
        // lines before the first section marker are not rules
        {"x.a.ignored.before.markers", "before.markers", "markers"},
        // a rule after leading white space
        {"www.example.org", "example.org", "org"},
        // Unicode and punycode forms of a Unicode rule: each answer in the argument's own form
        {"www.\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84",
         "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84", "\xD1\x80\xD1\x84"},
        {"www.xn--e1afmkfd.xn--p1ai", "xn--e1afmkfd.xn--p1ai", "xn--p1ai"},
        {"WWW.XN--E1AFMKFD.XN--P1AI", "xn--e1afmkfd.xn--p1ai", "xn--p1ai"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(root(c.host), c.root) << c.host;
        EXPECT_EQ(suffix(c.host), c.suffix) << c.host;
    }
    // Two customers of the same provider are different sites.
    EXPECT_EQ(match("alice.hostpro.com", "bob.hostpro.com"), "403 domain roots don't match");
}

TEST(PublicSuffix, FailedLoadKeepsTheHeldList) {
    load(fixture("small_list.dat"));
    const std::string bad_loads[] = {
        "/nonexistent/psl.dat",
        temp_list("// ===BEGIN ICANN DOMAINS===\n// nothing\n// ===END ICANN DOMAINS===\n"),
        temp_list("// ===BEGIN ICANN DOMAINS===\ncom\nexample.\n"),
        temp_list("// ===BEGIN ICANN DOMAINS===\nco\xFF.uk\n"),
        temp_list("com\nco.uk\n"),  // no section marker: nothing counts
        temp_list(""),
    };
    for (const auto &path : bad_loads) {
        auto r = take(initialise_public_suffix_list(path.c_str()));
        EXPECT_EQ(r.status, 403) << path;
        EXPECT_FALSE(r.body.empty());
        EXPECT_EQ(root("shop.example.co.uk"), "example.co.uk") << path;
        EXPECT_EQ(root("a.b.zz"), "a.b.zz") << path;
    }
    // A good load replaces the list whole.
    load(temp_list("// ===BEGIN PRIVATE DOMAINS===\nexample.co.uk\n"));
    EXPECT_EQ(root("shop.example.co.uk"), "shop.example.co.uk");
    EXPECT_EQ(root("a.b.zz"), "b.zz");
    load(fixture("small_list.dat"));
    EXPECT_EQ(root("shop.example.co.uk"), "example.co.uk");
}

TEST(PublicSuffix, IpHosts) {
    load(fixture("small_list.dat"));
    EXPECT_EQ(root("192.168.0.1"), "192.168.0.1");
    EXPECT_EQ(suffix("192.168.0.1"), "403 no suffix for IP");
    EXPECT_EQ(root("[::1]"), "[::1]");
    EXPECT_EQ(root("::1"), "::1");
    EXPECT_EQ(root("[192.168.0.1]"), "[192.168.0.1]");
    EXPECT_EQ(root("2001:db8::8a2e:370:7334"), "2001:db8::8a2e:370:7334");
    EXPECT_EQ(suffix("[::ffff:10.0.0.1]"), "403 no suffix for IP");
    for (const char *bad : {"192.168.0.256", "192.168.0", "192.168.00.1", "1.2.3.4.5", "[[::1]]", "[::1", "::1::2",
                            "1:2:3:4:5:6:7:8:9", "[fe80::1%eth0]", "12345::1"}) {
        EXPECT_EQ(take(get_host_root(bad)).status, 403) << bad;
    }
}

TEST(PublicSuffix, HostsMatch) {
    load(fixture("small_list.dat"));
    struct Case {
        const char *a, *b, *result;
    } cases[] = {
        {"192.168.0.1", "192.168.0.1", "200 IPs match"},
        {"[::1]", "0:0:0:0:0:0:0:1", "200 IPs match"},
        {"::1", "127.0.0.1", "403 IPs don't match"},
        {"::ffff:127.0.0.1", "127.0.0.1", "403 IPs don't match"},
        {"10.0.0.1", "10.0.0.2", "403 IPs don't match"},
        {"login.example.com", "shop.example.com", "200 domain roots match"},
        {"LOGIN.example.com.", "example.com", "200 domain roots match"},
        {"example.com", "example.co.uk", "403 domain roots don't match"},
        {"example.com", "10.0.0.1", "403 can't compare domain to IP"},
        {"10.0.0.1", "example.com", "403 can't compare domain to IP"},
        {"co.uk", "co.uk", "403 couldn't find root for domain"},
        {"example.com", "co.uk", "403 couldn't find root for domain"},
    };
    for (const auto &c : cases) EXPECT_EQ(match(c.a, c.b), c.result) << c.a << " / " << c.b;
    // A host that does not parse gives the parser's text, whichever side it is on.
    auto port = take(check_hosts_match("example.com:8080", "example.com"));
    EXPECT_EQ(port.status, 403);
    EXPECT_EQ(port.body, take(get_host_root("example.com:8080")).body);
    EXPECT_EQ(take(check_hosts_match("example.com", "a b")).status, 403);
    EXPECT_EQ(take(check_hosts_match("\xFF", "example.com")).status, 403);
}

TEST(PublicSuffix, HostSyntax) {
    load(fixture("small_list.dat"));
    for (const char *bad : {"example.com:8080", "http://example.com", "example.com/path", "a_b.example.com",
                            "a..example.com", ".example.com", "example.com..", "-a.example.com", "a-.example.com", "",
                            ".", "1.2.3", "x.1e5", "x.inf", "x.nan", "a b.com", "xn--zz.com", "bad\xFF.com"}) {
        auto r = take(get_host_root(bad));
        EXPECT_EQ(r.status, 403) << bad;
        EXPECT_NE(r.body, "couldn't find root for domain") << bad;
    }
    // Inner hyphens, digits and a numeric inner label are fine; so is the ideographic full stop.
    EXPECT_EQ(root("a--b.9x.example.com"), "example.com");
    EXPECT_EQ(root("123.example.com"), "example.com");
    EXPECT_EQ(root("www.example\xE3\x80\x82"
                   "com"),
              "example.com");
    EXPECT_EQ(root("ab--cd.b\xC3\xBC"
                   "cher.com"),
              "b\xC3\xBC"
              "cher.com");
    EXPECT_EQ(root("B\xC3\x9C"
                   "CHER.com"),
              "b\xC3\xBC"
              "cher.com");
    // At most 127 labels.
    std::string host;
    for (int i = 0; i < 125; ++i) host += "a.";
    EXPECT_EQ(root(host + "example.com"), "example.com");                               // 127 labels
    EXPECT_EQ(take(get_host_root(("a." + host + "example.com").c_str())).status, 403);  // 128
}

TEST(PublicSuffix, DebianList) {
    load(kDebianList);
    struct Case {
        const char *host, *root, *suffix;
    } cases[] = {
        {"shop.example.co.uk", "example.co.uk", "co.uk"},
        {"co.uk", kNoRoot, "co.uk"},
        {"www.google.com", "google.com", "com"},
        {"alice.github.io", "alice.github.io", "github.io"},
        {"foo.alice.github.io", "alice.github.io", "github.io"},
        {"www.ck", "www.ck", "ck"},                      // exception
        {"shop.other.ck", "shop.other.ck", "other.ck"},  // wildcard
        {"www.city.kawasaki.jp", "city.kawasaki.jp", "kawasaki.jp"},
        {"a.b.kawasaki.jp", "a.b.kawasaki.jp", "b.kawasaki.jp"},
        {"www.example.co.za", "example.co.za", "co.za"},
        // "za" lists only second-level rules; other names under it fall under the implicit rule
        {"www.example.za", "example.za", "za"},
        {"b\xC3\xBC"
         "cher.de",
         "b\xC3\xBC"
         "cher.de",
         "de"},
        {"www.xn--bcher-kva.de", "xn--bcher-kva.de", "de"},
        {"example.xn--p1ai", "example.xn--p1ai", "xn--p1ai"},
        {"example.zzzz", "example.zzzz", "zzzz"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(root(c.host), c.root) << c.host;
        EXPECT_EQ(suffix(c.host), c.suffix) << c.host;
    }
    EXPECT_EQ(match("alice.github.io", "bob.github.io"), "403 domain roots don't match");
    EXPECT_EQ(match("login.example.co.uk", "www.example.co.uk"), "200 domain roots match");
}

namespace {

// Each rule as its labels, grouped by the last label, in file order.
using RuleGroups = std::map<std::string, std::vector<std::vector<std::string>>>;

RuleGroups group_rules(const PublicSuffixList &list) {
    RuleGroups groups;
    for (size_t i = 0; i < list.rule_count(); ++i) {
        const std::string text(list.rule(i).text);
        std::vector<std::string> labels;
        size_t start = 0;
        while (true) {
            size_t dot = text.find('.', start);
            labels.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        groups[labels.back()].push_back(std::move(labels));
    }
    return groups;
}

// The rules that end in the domain's last label, gone through one by one in file order.
size_t reference_suffix_length(const RuleGroups &groups, const std::vector<std::string> &rtl) {
    auto group = groups.find(rtl[0]);
    if (group == groups.end()) return 1;
    bool hit = false, exception = false;
    size_t best = 0;
    for (const auto &labels : group->second) {
        if (labels.size() > rtl.size()) continue;
        bool all = true;
        for (size_t k = 0; k < labels.size() && all; ++k) {
            const std::string &r = labels[labels.size() - 1 - k];
            all = r == rtl[k] || r == "*" || (r[0] == '!' && r.compare(1, std::string::npos, rtl[k]) == 0);
        }
        if (all && labels.size() >= best) {
            best = labels.size();
            hit = true;
            exception = labels[0][0] == '!';
        }
    }
    if (!hit) return 1;
    return exception ? best - 1 : best;
}

}  // namespace

// A list read from a pipe, whose size is not known ahead, is the list the file gives.
TEST(PublicSuffix, AListFromAPipeReadsAsFromItsFile) {
    auto file = PublicSuffixList::load_file(kDebianList);
    ASSERT_TRUE(file.ok()) << file.error();
    std::ifstream in(kDebianList, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char folder[] = "/tmp/ql-suffix-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/list";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << text; });
    auto piped = PublicSuffixList::load_file(fifo);
    writer.join();
    ::unlink(fifo.c_str());
    ::rmdir(folder);
    ASSERT_TRUE(piped.ok()) << piped.error();
    ASSERT_EQ(piped->rule_count(), file->rule_count());
    for (size_t i = 0; i < file->rule_count(); i += 97) EXPECT_EQ(piped->rule(i).text, file->rule(i).text);
}

TEST(PublicSuffix, IndexAgreesWithRuleByRuleScan) {
    auto list = PublicSuffixList::load_file(kDebianList);
    ASSERT_TRUE(list.ok()) << list.error();
    const RuleGroups groups = group_rules(*list);
    ASSERT_GT(list->rule_count(), 5000u);
    size_t private_rules = 0;
    for (size_t i = 0; i < list->rule_count(); ++i) private_rules += list->rule(i).section == SuffixSection::Private;
    EXPECT_GT(private_rules, 1000u);

    // Hosts at and below every 5th rule, with wildcards filled in and exception marks dropped.
    size_t checked = 0;
    for (size_t i = 0; i < list->rule_count(); i += 5) {
        std::string base(list->rule(i).text);
        if (base[0] == '!') base.erase(0, 1);
        for (char &c : base) c = c == '*' ? 'w' : c;
        for (const std::string &prefix : {std::string(), std::string("a."), std::string("b.a.")}) {
            std::vector<std::string> rtl;
            std::string host = prefix + base;
            size_t end = host.size();
            while (true) {
                size_t dot = host.rfind('.', end - 1);
                rtl.push_back(host.substr(dot == std::string::npos ? 0 : dot + 1,
                                          dot == std::string::npos ? end : end - dot - 1));
                if (dot == std::string::npos) break;
                end = dot;
            }
            std::vector<std::string_view> views(rtl.begin(), rtl.end());
            ASSERT_EQ(list->suffix_length(views.data(), views.size()), reference_suffix_length(groups, rtl)) << host;
            ++checked;
        }
    }
    EXPECT_GT(checked, 5000u);
}

TEST(PublicSuffix, RulesKeepTheirTextsAndSectionsInFileOrder) {
    std::ifstream in(fixture("small_list.dat"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto list = PublicSuffixList::parse(text);
    ASSERT_TRUE(list.ok()) << list.error();
    const std::vector<std::pair<std::string, SuffixSection>> expected = {
        {"com", SuffixSection::Icann},
        {"uk", SuffixSection::Icann},
        {"co.uk", SuffixSection::Icann},
        {"*.zz", SuffixSection::Icann},
        {"!shop.zz", SuffixSection::Icann},
        {"jp", SuffixSection::Icann},
        {"*.kawa.jp", SuffixSection::Icann},
        {"!city.kawa.jp", SuffixSection::Icann},
        {"\xD1\x80\xD1\x84", SuffixSection::Icann},
        {"org", SuffixSection::Icann},
        {"hostpro.com", SuffixSection::Private},
        {"*.cloud.hostpro.com", SuffixSection::Private},
    };
    ASSERT_EQ(list->rule_count(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(list->rule(i).text, expected[i].first) << i;
        EXPECT_EQ(list->rule(i).section, expected[i].second) << i;
    }
}

// Rules that meet in every way the tree can hold them (exact, wildcard and exception labels under one node, a
// node with exception children only, a group made by a wildcard rule alone, a rule given twice, a one-label
// exception, "*" as a whole rule, nodes between rules), against the rule-by-rule scan for every host of up to
// four labels drawn from theirs.
TEST(PublicSuffix, TreeAgreesWithRuleByRuleScanWhereRulesMeet) {
    auto list = PublicSuffixList::parse(
        "// ===BEGIN ICANN DOMAINS===\n"
        "zz\na.zz\n*.a.zz\n!b.a.zz\n*.zz\nc.*.zz\n!d.zz\n"
        "!x.yy\n*.ww\n!vv\n*\nm.n.o.pp\no.pp\n"
        "// ===BEGIN PRIVATE DOMAINS===\n"
        "a.zz\n*.b.a.zz\n!c.*.zz\nn.o.pp\n");
    ASSERT_TRUE(list.ok()) << list.error();
    const RuleGroups groups = group_rules(*list);
    const std::vector<std::string> labels = {"zz", "a",   "b", "c",  "d", "x", "yy", "ww",
                                             "vv", "!vv", "*", "pp", "o", "n", "m",  "q"};
    std::vector<std::string> rtl;
    size_t checked = 0;
    auto check = [&](auto &&self, size_t depth) -> void {
        if (!rtl.empty()) {
            std::vector<std::string_view> views(rtl.begin(), rtl.end());
            std::string host;
            for (const auto &l : rtl) host = l + (host.empty() ? "" : ".") + host;
            ASSERT_EQ(list->suffix_length(views.data(), views.size()), reference_suffix_length(groups, rtl)) << host;
            ++checked;
        }
        if (depth == 4) return;
        for (const auto &l : labels) {
            rtl.push_back(l);
            self(self, depth + 1);
            rtl.pop_back();
        }
    };
    check(check, 0);
    EXPECT_EQ(checked, 16u + 16u * 16u + 16u * 16u * 16u + 16u * 16u * 16u * 16u);
}

TEST(PublicSuffix, LookupsSeeOneWholeList) {
    const std::string a = fixture("small_list.dat");
    const std::string b = temp_list("// ===BEGIN ICANN DOMAINS===\nzz\nb.zz\n");
    load(a);
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < 40; ++i) take(initialise_public_suffix_list((i % 2 ? a : b).c_str()));
        done = true;
    });
    while (!done) {
        const std::string r = root("x.a.b.zz");
        ASSERT_TRUE(r == "a.b.zz") << r;  // the same under both lists, never a failure in between
        const std::string s = suffix("x.a.c.zz");
        ASSERT_TRUE(s == "c.zz" || s == "zz") << s;
    }
    loader.join();
}
