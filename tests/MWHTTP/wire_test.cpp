// What the session reads and writes on a connection: addresses and their references, HTTP dates, and the
// response reader fed whole and byte by byte, against well-formed and hostile replies.
#include <gtest/gtest.h>

#include "MWHTTP/Wire.h"

using namespace mwhttp;

TEST(Wire, AddressesTakenApart) {
    struct Case {
        std::string url;
        bool ok;
        std::string origin, target, hostHeader;
    } cases[] = {
        {"https://API.Example.test/v1/a?b=c#frag", true, "https://api.example.test:443", "/v1/a?b=c", "api.example.test"},
        {"http://h.test", true, "http://h.test:80", "/", "h.test"},
        {"https://user:pw@h.test:8443?q", true, "https://h.test:8443", "/?q", "h.test:8443"},
        {"https://[::1]:9000/x", true, "https://[::1]:9000", "/x", "[::1]:9000"},
        {"HTTPS://h.test:443/", true, "https://h.test:443", "/", "h.test"},
        {"ftp://h.test/", false, "", "", ""},
        {"https:///path", false, "", "", ""},
        {"https://h.test:0/", false, "", "", ""},
        {"https://h.test:65536/", false, "", "", ""},
        {"https://h.test:8x/", false, "", "", ""},
        {"https://h.test/a b", false, "", "", ""},
        {"https://h.test/a\r\nX: y", false, "", "", ""},
        {"https://[::1/", false, "", "", ""},
        {"/relative", false, "", "", ""},
    };
    for (const auto &c : cases) {
        auto parts = parseURL(c.url);
        ASSERT_EQ(parts.has_value(), c.ok) << c.url;
        if (!parts) continue;
        EXPECT_EQ(parts->origin(), c.origin) << c.url;
        EXPECT_EQ(parts->target, c.target) << c.url;
        EXPECT_EQ(parts->hostHeader(), c.hostHeader) << c.url;
    }
}

TEST(Wire, ReferencesResolveAgainstTheirBase) {
    const std::string base = "https://h.test:8443/a/b/c?q=1";
    struct Case {
        std::string reference;
        std::optional<std::string> resolved;
    } cases[] = {
        {"/sink", "https://h.test:8443/sink"},
        {"d", "https://h.test:8443/a/b/d"},
        {"../d?x=2", "https://h.test:8443/a/d?x=2"},
        {"../../../../d", "https://h.test:8443/d"},
        {"./", "https://h.test:8443/a/b/"},
        {"?y", "https://h.test:8443/a/b/c?y"},
        {"", "https://h.test:8443/a/b/c?q=1"},
        {"//other.test/p", "https://other.test/p"},
        {"http://other.test:80/p#f", "http://other.test/p"},
        {"https://h.test:8443/%2e%2e/x", "https://h.test:8443/%2e%2e/x"},
        {"mailto:a@b.test", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(resolveReference(base, c.reference), c.resolved) << c.reference;
}

// The three forms, and what servers often write in the first: a full day name, a day of one digit, names in
// another case, UTC or an offset for the zone.
TEST(Wire, HTTPDatesInTheirThreeFormsAndCommonVariants) {
    constexpr std::int64_t kNov6 = 784111777;  // 1994-11-06 08:49:37 UTC
    struct Case {
        std::string text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kNov6},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kNov6},
        {"Sun Nov  6 08:49:37 1994", kNov6},
        {"Sun Nov 16 08:49:37 1994", kNov6 + 10 * 86400},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Tue, 29 Feb 2000 23:59:59 GMT", 951868799},
        {"Wednesday, 01-Jan-31 00:00:00 GMT", 1924992000},    // two-digit years below 50 are of this century
        {"Friday, 01-Jan-49 00:00:00 GMT", 2493072000},
        {"Saturday, 01-Jan-50 00:00:00 GMT", -631152000},     // and the others of the last
        {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
        {"Tue, 29 Feb 2100 00:00:00 GMT", std::nullopt},      // not a leap year
        {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", kNov6},
        {"Sunday, 06 Nov 1994 08:49:37 GMT", kNov6},
        {"Sun, 6 Nov 1994 08:49:37 GMT", kNov6},
        {"sun, 06 NOV 1994 08:49:37 gmt", kNov6},
        {"Sun, 06 Nov 1994 10:49:37 +0200", kNov6},
        {"Sun, 06 Nov 1994 03:19:37 -0530", kNov6},
        {"Sun, 06-Nov-94 08:49:37 GMT", kNov6},
        {"Sun, 06 Nov 1994 08:49:37 +2400", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 +02", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 CET", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
        {"Sun, 006 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
        {"Sun, 06 November 1994 08:49:37 GMT", std::nullopt},
        {"06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Son, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun Nov 6 08:49:37 1994", std::nullopt},
        {"1994-11-06T08:49:37Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(parseHTTPDate(c.text), c.seconds) << c.text;
}

namespace {

struct Heard : ResponseReader::Listener {
    long status = 0;
    HeaderFields fields;
    std::string body;
    int heads = 0;
    bool onHead(long s, HeaderFields &f) override {
        status = s;
        fields = f;
        ++heads;
        return true;
    }
    bool onBody(const std::uint8_t *bytes, std::size_t length) override {
        body.append(reinterpret_cast<const char *>(bytes), length);
        return true;
    }
};

struct Outcome {
    ResponseReader::State state;
    long status = 0;
    std::string body;
    bool keepAlive = false;
    long code = 0;  // of the failure
    std::size_t used = 0;
};

// Feeds the reply in pieces of `step` bytes (0: whole), then ends the connection when `close` says so.
Outcome read(const std::string &reply, std::size_t step, bool close, bool head = false, std::size_t limit = 4096) {
    ResponseReader reader(limit, head);
    Heard heard;
    std::size_t at = 0;
    while (at < reply.size() && reader.state() == ResponseReader::State::reading) {
        const std::size_t n = step ? std::min(step, reply.size() - at) : reply.size() - at;
        const std::size_t used = reader.feed(reinterpret_cast<const std::uint8_t *>(reply.data()) + at, n, heard);
        at += used;
        if (used < n) break;
    }
    if (close) reader.end();
    return Outcome{reader.state(), heard.status, heard.body, reader.keepAlive(),
                   reader.state() == ResponseReader::State::failed ? reader.error().code : 0, at};
}

}  // namespace

TEST(Wire, ResponsesReadByTheirFraming) {
    using S = ResponseReader::State;
    const std::string chunked =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0007\r\n, world\r\n0\r\nX-T: 1\r\n\r\n";
    std::string interims;
    for (int i = 0; i < 100; ++i) interims += "HTTP/1.1 100 Continue\r\nX-Pad: " + std::string(4000, 'p') + "\r\n\r\n";
    struct Case {
        const char *name;
        std::string reply;
        bool close, head;
        S state;
        long status;
        std::string body;
        bool keepAlive;
        long code;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, false, S::done, 200, "hello", true, 0},
        {"chunked with extension and trailer", chunked, false, false, S::done, 200, "hello, world", true, 0},
        {"to the connection's end", "HTTP/1.1 200 OK\r\n\r\nall of it", true, false, S::done, 200, "all of it", false, 0},
        {"HEAD ignores the length", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", false, true, S::done, 200, "", true,
         0},
        {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\n", false, false, S::done, 204, "", true, 0},
        {"interim responses skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
         false, false, S::done, 201, "ok", true, 0},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", false, false, S::done, 200, "ok", true, 0},
        {"connection close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false, false,
         S::done, 200, "ok", false, 0},
        {"1.0 without keep-alive", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false, false, S::done, 200, "ok",
         false, 0},
        {"repeated equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok", false, false,
         S::done, 200, "ok", true, 0},
        {"cut short by length", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", true, false, S::failed, 200,
         "hello", false, kTransportErrorPartialBody},
        {"cut short in a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true, false,
         S::failed, 200, "hel", false, kTransportErrorPartialBody},
        {"nothing at all", "", true, false, S::failed, 0, "", false, kTransportErrorEmptyReply},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, false, S::failed, 0, "", false, kTransportErrorBadReply},
        {"status without digits", "HTTP/1.1 2x0 OK\r\n\r\n", false, false, S::failed, 0, "", false,
         kTransportErrorBadReply},
        {"differing lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok", false, false,
         S::failed, 0, "", false, kTransportErrorBadReply},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, false, S::failed, 0, "", false,
         kTransportErrorBadReply},
        {"chunk size beyond 60 bits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000000000000000\r\n",
         false, false, S::failed, 200, "", false, kTransportErrorBadReply},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, false, S::failed,
         200, "", false, kTransportErrorBadReply},
        {"chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokXX\r\n", false,
         false, S::failed, 200, "ok", false, kTransportErrorBadReply},
        {"folded field", "HTTP/1.1 200 OK\r\nX-A: 1\r\n  2\r\n\r\n", false, false, S::failed, 0, "", false,
         kTransportErrorBadReply},
        {"field without a name", "HTTP/1.1 200 OK\r\n: v\r\n\r\n", false, false, S::failed, 0, "", false,
         kTransportErrorBadReply},
        {"header block beyond its limit", "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(5000, 'p') + "\r\n\r\n", false,
         false, S::failed, 0, "", false, kTransportErrorTooLarge},
        {"cut inside the head", "HTTP/1.1 200 OK\r\nX-A", true, false, S::failed, 0, "", false,
         kTransportErrorBadReply},
        {"interim blocks share the header limit", interims + "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false,
         false, S::failed, 0, "", false, kTransportErrorTooLarge},
        {"switching protocols unasked", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n", false, false,
         S::failed, 0, "", false, kTransportErrorBadReply},
        {"whitespace before a field's colon", "HTTP/1.1 200 OK\r\nTransfer-Encoding : chunked\r\n\r\n", false, false,
         S::failed, 0, "", false, kTransportErrorBadReply},
    };
    for (const auto &c : cases) {
        for (std::size_t step : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(step));
            Outcome o = read(c.reply, step, c.close, c.head);
            EXPECT_EQ(o.state, c.state);
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.body, c.body);
            EXPECT_EQ(o.keepAlive, c.keepAlive);
            EXPECT_EQ(o.code, c.code);
        }
    }
}

TEST(Wire, TheReaderStopsAtTheEndOfItsResponseAndAtItsBounds) {
    // What follows a response belongs to the next one and is left unread.
    const std::string two = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\n";
    Outcome first = read(two, 0, false);
    EXPECT_EQ(first.state, ResponseReader::State::done);
    EXPECT_EQ(first.used, two.find("okHTTP") + 2);

    // A single line beyond the line limit fails before it is kept whole, whatever the block's limit.
    const std::string longLine = "HTTP/1.1 200 OK\r\nX-Long: " + std::string(ResponseReader::kMaximumLine + 1, 'h');
    Outcome line = read(longLine, 4096, false, false, 1u << 30);
    EXPECT_EQ(line.code, kTransportErrorTooLarge);
    EXPECT_LT(line.used, longLine.size());

    // Chunk lines have a small limit of their own, however many chunks come.
    std::string chunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 1000; ++i) chunks += "1;" + std::string(5000, 'x') + "\r\nA\r\n";
    Outcome chunkLines = read(chunks, 0, false);
    EXPECT_EQ(chunkLines.code, kTransportErrorBadReply);
    EXPECT_LT(chunkLines.used, 2 * ResponseReader::kMaximumChunkLine);

    // Fields beyond their count, each one small.
    std::string many = "HTTP/1.1 200 OK\r\n";
    for (std::size_t i = 0; i <= ResponseReader::kMaximumFields; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
    EXPECT_EQ(read(many + "\r\n", 0, false, false, 1u << 30).code, kTransportErrorTooLarge);

    // Repeated fields are joined in their order; names compare without regard to case.
    ResponseReader reader(4096, false);
    Heard heard;
    const std::string reply = "HTTP/1.1 200 OK\r\nSet-Thing: a\r\nset-thing:  b \r\nContent-Length: 0\r\n\r\n";
    reader.feed(reinterpret_cast<const std::uint8_t *>(reply.data()), reply.size(), heard);
    EXPECT_EQ(heard.fields.at("SET-THING"), "a, b");
    EXPECT_EQ(heard.heads, 1);
}
