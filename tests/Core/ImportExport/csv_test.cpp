// The CSV reader and writer, and reading a file as text whatever its encoding.
#include "Hearthcore/Core/ImportExport/Csv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/test_pki.h"

namespace hearthcore::csv {
namespace {

std::vector<std::vector<std::string>> plain(const Result<Records> &parsed) {
    std::vector<std::vector<std::string>> out;
    if (parsed.hasError()) {
        ADD_FAILURE() << parsed.error().message().value_or("");
        return out;
    }
    for (const auto &r : parsed.value()) {
        out.emplace_back();
        for (const auto &f : r) out.back().emplace_back(f);
    }
    return out;
}

TEST(CsvReader, RecordsAndFieldsAsTheRfcHasThem) {
    struct Case {
        std::string text;
        std::vector<std::vector<std::string>> records;
    } cases[] = {
        {"", {}},
        {"a,b,c", {{"a", "b", "c"}}},
        {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"a\rb", {{"a"}, {"b"}}},
        {"\"x, y\",\"say \"\"hi\"\"\"", {{"x, y", "say \"hi\""}}},
        {"\"two\r\nlines\",z", {{"two\r\nlines", "z"}}},
        {",,", {{"", "", ""}}},
        {"a\n\nb", {{"a"}, {""}, {"b"}}},
        {" a , b ", {{" a ", " b "}}},    // never trimmed
        {"ab\"c,d", {{"ab\"c", "d"}}},    // a quote inside an unquoted field stands
        {"\"ab\"cd,e", {{"abcd", "e"}}},  // text after the closing quote is kept
        {"\"\"", {{""}}},
    };
    for (const auto &c : cases) EXPECT_EQ(plain(parse(c.text)), c.records) << c.text;
}

// A text that is no CSV, or more of one than the reader takes, gives no records and says why and where.
TEST(CsvReader, UnclosedQuotesAndLimitsAreErrorsThatNameTheirLine) {
    const Limits small{3, 4, 10};
    struct Case {
        std::string text;
        std::string message;
        std::size_t firstLine = 1;
    } cases[] = {
        {"A,http://a,ua,\"pa\nB,http://b,ub,pb\nC,http://c,uc,pc", "Line 1: a quoted field has no closing quote"},
        {"h\r\n\"two\nlines\",x\r\n\"open", "Line 4: a quoted field has no closing quote"},
        {"h\r\rx,\"", "Line 3: a quoted field has no closing quote"},
        {"h\n\"open", "Line 7: a quoted field has no closing quote", 6},  // lines trimmed before the text count
        {"a,b\n1,2,3,4,5", "Line 2 has more than 4 fields"},
        {"a\nb\nc\nd", "The file has more than 3 records"},
        {"a,b,c,d\na,b,c,d\na,b,c", "The file has more than 10 fields"},
    };
    for (const auto &c : cases) {
        auto parsed = parse(c.text, small, c.firstLine);
        ASSERT_TRUE(parsed.hasError()) << c.text;
        EXPECT_EQ(parsed.error().message(), c.message) << c.text;
    }
    // A file of nothing but commas stops at the first record's limit, long before its fields are made.
    std::string commas(kMaxFileBytes, ',');
    auto parsed = parse(commas);
    ASSERT_TRUE(parsed.hasError());
    EXPECT_EQ(parsed.error().message(),
              "Line 1 has more than " + std::to_string(Limits{}.maxFieldsPerRecord) + " fields");
}

TEST(CsvWriter, QuotesOnlyWhatNeedsQuotingAndReadsBack) {
    std::vector<std::string> fields = {"plain", "a,b", "say \"hi\"", "two\nlines", " pad", "", "é"};
    SecretString out;
    appendRecord(out, fields);
    EXPECT_EQ(out, "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\" pad\",,é\r\n");
    auto back = plain(parse(std::string_view(out)));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], fields);
}

TEST(CsvFile, EncodingsByMarkContentOrDetectionAndNeverAConversionOfDamagedUtf8) {
    testsupport::TempDir dir;
    const std::string latin1 = "title,password\nCaf\xE9 Pr\xE8s \xE0 la gare,p\xE2t\xE9 fran\xE7\x61is \xE9t\xE9";
    struct Case {
        const char *name;
        std::string bytes;
        std::optional<std::string> text;  // nothing: an error
        std::optional<std::string> from;  // the encoding converted from, or the error's message
    } cases[] = {
        {"utf8", "name,caf\xC3\xA9", "name,caf\xC3\xA9", std::nullopt},
        {"utf8-bom", "\xEF\xBB\xBFname,x", "name,x", std::nullopt},
        {"utf16le", std::string("\xFF\xFEn\0,\0\xE9\0", 8), "n,\xC3\xA9", std::nullopt},
        {"utf16be", std::string("\xFE\xFF\0n\0,\0\xE9", 8), "n,\xC3\xA9", std::nullopt},
        {"latin1", latin1,
         "title,password\nCaf\xC3\xA9 Pr\xC3\xA8s \xC3\xA0 la gare,p\xC3\xA2t\xC3\xA9 fran\xC3\xA7\x61is "
         "\xC3\xA9t\xC3\xA9",
         "ISO-8859-1"},
        // One stray byte in a UTF-8 file: an error at its line, never the whole file read as another encoding.
        {"stray-byte", "title,password\nBank,p\xC3\xA4sstw\xC3\xB6rd\nOther,x\xFFy\n", std::nullopt,
         "Line 3 is not valid UTF-8"},
        {"stray-byte-first", "title,password\nOther,x\xFFy\r\nBank,p\xC3\xA4ss", std::nullopt,
         "Line 2 is not valid UTF-8"},
        {"bad-utf8-after-bom", "\xEF\xBB\xBFname\n\xC3", std::nullopt, "Line 2 is not valid UTF-8"},
        {"surrogate", "a\n\xED\xA0\x80 and \xC3\xA9", std::nullopt, "Line 2 is not valid UTF-8"},
    };
    for (const auto &c : cases) {
        std::string path = dir.file(c.name);
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        fclose(f);
        auto file = readTextFile(path);
        if (c.text) {
            ASSERT_FALSE(file.hasError()) << c.name << ": " << file.error().message().value_or("");
            EXPECT_EQ(std::string(file.value().text), *c.text) << c.name;
            EXPECT_EQ(file.value().convertedFrom, c.from) << c.name;
        } else {
            ASSERT_TRUE(file.hasError()) << c.name;
            EXPECT_EQ(file.error().message(), c.from) << c.name;
        }
    }
    EXPECT_EQ(readTextFile(dir.file("missing")).error().message(),
              "The file cannot be read: No such file or directory");
    EXPECT_EQ(readTextFile(dir.path()).error().message(), "The file is not a regular file");
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(readTextFile(fifo).hasError()) << "a pipe is refused without waiting for a writer";
}

TEST(CsvFile, RefusesFilesOverTheLimitWithoutReadingThem) {
    testsupport::TempDir dir;
    std::string path = dir.file("big.csv");
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(kMaxFileBytes) + 1), 0);  // sparse: no real disk use
    fclose(f);
    EXPECT_EQ(readTextFile(path).error().message(), "The file is larger than 64 MiB");
}

}  // namespace
}  // namespace hearthcore::csv
