// The CSV reader and writer, and reading a file as text whatever its encoding.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Core/ImportExport/Csv.h"
#include "support/test_pki.h"

namespace hearthcore::csv {
namespace {

std::vector<std::vector<std::string>> plain(const Records &records) {
    std::vector<std::vector<std::string>> out;
    for (const auto &r : records) {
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
        {" a , b ", {{" a ", " b "}}},                          // never trimmed
        {"ab\"c,d", {{"ab\"c", "d"}}},                          // a quote inside an unquoted field stands
        {"\"ab\"cd,e", {{"abcd", "e"}}},                        // text after the closing quote is kept
        {"\"open,\nto the end", {{"open,\nto the end"}}},       // an unterminated quote runs to the end
        {"\"\"", {{""}}},
    };
    for (const auto &c : cases) EXPECT_EQ(plain(parse(c.text)), c.records) << c.text;
}

TEST(CsvWriter, QuotesOnlyWhatNeedsQuotingAndReadsBack) {
    std::vector<std::string> fields = {"plain", "a,b", "say \"hi\"", "two\nlines", " pad", "", "é"};
    SecretString out;
    appendRecord(out, fields);
    EXPECT_EQ(out, "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\" pad\",,é\r\n");
    auto back = plain(parse(out));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], fields);
}

TEST(CsvFile, EncodingsByMarkContentOrDetection) {
    testsupport::TempDir dir;
    struct Case {
        const char *name;
        std::string bytes;
        std::optional<std::string> text;
    } cases[] = {
        {"utf8", "name,caf\xC3\xA9", "name,caf\xC3\xA9"},
        {"utf8-bom", "\xEF\xBB\xBFname,x", "name,x"},
        {"utf16le", std::string("\xFF\xFEn\0,\0\xE9\0", 8), "n,\xC3\xA9"},
        {"utf16be", std::string("\xFE\xFF\0n\0,\0\xE9", 8), "n,\xC3\xA9"},
        {"latin1", "title,password\nCaf\xE9 Pr\xE8s \xE0 la gare,p\xE2t\xE9", "title,password\nCaf\xC3\xA9 Pr\xC3\xA8s \xC3\xA0 la gare,p\xC3\xA2t\xC3\xA9"},
        {"bad-utf8-after-bom", "\xEF\xBB\xBF\xC3", std::nullopt},
    };
    for (const auto &c : cases) {
        std::string path = dir.file(c.name);
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        fclose(f);
        auto text = readTextFile(path);
        if (c.text) {
            ASSERT_TRUE(text) << c.name;
            EXPECT_EQ(std::string(*text), *c.text) << c.name;
        } else {
            EXPECT_FALSE(text) << c.name;
        }
    }
    EXPECT_FALSE(readTextFile(dir.file("missing")));
    EXPECT_FALSE(readTextFile(dir.path())) << "a folder is no file";
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(readTextFile(fifo)) << "a pipe is refused without waiting for a writer";
}

TEST(CsvFile, RefusesFilesOverTheLimitWithoutReadingThem) {
    testsupport::TempDir dir;
    std::string path = dir.file("big.csv");
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(kMaxFileBytes) + 1), 0);  // sparse: no real disk use
    fclose(f);
    EXPECT_FALSE(readTextFile(path));
}

}  // namespace
}  // namespace hearthcore::csv
