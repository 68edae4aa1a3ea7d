// The access layer: bound parameters, typed column readers, transactions and keys.
#include "tests/Core/Storage/vault_test_support.h"

namespace vaulttest {
namespace {

class DatabaseLayerTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        connection = openDatabase(folder / "layer", std::nullopt);
        ASSERT_TRUE(connection);
        ASSERT_TRUE(connection->executeStatements("CREATE TABLE t (a TEXT, b TEXT, n INTEGER);"));
    }
    std::unique_ptr<db::Connection> connection;
};

TEST_F(DatabaseLayerTest, ColumnReadersTellAbsentValuesApart) {
    struct Row {
        db::SqlValue a;
        std::optional<std::string> string;  // nullableStringForColumn("a")
        std::optional<double> date;         // nullableDateForColumn("a"), in seconds since 1970
    };
    const Row rows[] = {
        {db::sqlNull(), std::nullopt, std::nullopt},
        {std::string(""), std::nullopt, std::nullopt},
        {std::string("nil"), std::nullopt, std::nullopt},
        {std::string("Nil"), std::string("Nil"), std::nullopt},
        // 13:05:09 UTC
        {std::string("2019-03-01 14:05:09 +0100"), std::string("2019-03-01 14:05:09 +0100"), 1551445509.0},
        {std::string("2019-03-01T14:05:09Z"), std::string("2019-03-01T14:05:09Z"), std::nullopt},
    };
    for (const Row &row : rows) {
        ASSERT_TRUE(connection->executeUpdate("DELETE FROM t"));
        ASSERT_TRUE(connection->executeUpdate("INSERT INTO t VALUES (?,?,?)", {row.a}));
        auto result = connection->executeQuery("SELECT * FROM t");
        ASSERT_TRUE(result && result->next());
        EXPECT_EQ(result->nullableStringForColumn("a"), row.string);
        const std::optional<Date> date = result->nullableDateForColumn("a");
        EXPECT_EQ(date ? std::optional<double>(date->time_since_epoch().count()) : std::nullopt, row.date);
    }
}

TEST_F(DatabaseLayerTest, MissingArgumentsBindAsNullAndSurplusOnesAreIgnored) {
    ASSERT_TRUE(connection->executeUpdate("INSERT INTO t VALUES (?,?,?)", {std::string("only a")}));
    ASSERT_TRUE(connection->executeUpdate("INSERT INTO t VALUES (?,?,?)",
                                          {std::string("x"), std::string("y"), std::int64_t{7}, std::string("extra")}));
    auto rows = rowsOf(*connection, "SELECT * FROM t ORDER BY rowid");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], Json({{"a", "only a"}, {"b", nullptr}, {"n", nullptr}}));
    EXPECT_EQ(rows[1], Json({{"a", "x"}, {"b", "y"}, {"n", 7}}));

    auto result = connection->executeQuery("SELECT * FROM t ORDER BY rowid");
    ASSERT_TRUE(result && result->next());
    EXPECT_EQ(result->nullableIntForColumn("n"), std::nullopt);
    ASSERT_TRUE(result->next());
    EXPECT_EQ(result->nullableIntForColumn("N"), 7);  // column names ignore case
    EXPECT_FALSE(result->next());
    EXPECT_FALSE(result->failed());
    EXPECT_TRUE(result->isClosed());

    // Integers are read whole, past 32 bits (row ids among them).
    const std::int64_t wide = (std::int64_t{1} << 40) + 3;
    ASSERT_TRUE(connection->executeUpdate("INSERT INTO t (rowid, n) VALUES (?, ?)", {wide, wide}));
    auto widest = connection->executeQuery("SELECT rowid, n FROM t WHERE rowid = ?", {wide});
    ASSERT_TRUE(widest && widest->next());
    EXPECT_EQ(widest->nullableIntAt(0), wide);
    EXPECT_EQ(widest->nullableIntForColumn("n"), wide);
}

TEST_F(DatabaseLayerTest, CopiedRowsGiveTheDictionariesTheirRowsGave) {
    const std::string withNul("a\0b", 3);
    const db::SqlValue values[][3] = {
        {std::string("text"), std::string(""), std::int64_t{0}},
        {db::sqlNull(), std::string(300, 'x'), std::int64_t{-1}},
        {withNul, std::string("\xc3\xa9t\xc3\xa9"), (std::int64_t{1} << 40) + 3},
        {std::string("2.5"), db::sqlNull(), db::sqlNull()},
    };
    for (const auto &v : values)
        ASSERT_TRUE(connection->executeUpdate("INSERT INTO t VALUES (?,?,?)", {v[0], v[1], v[2]}));
    // Every kind of value, a blob, a real number, a repeated name, an unnamed-looking expression.
    const char *query =
        "SELECT a, b, n, CAST(a AS BLOB) AS blob, n * 0.5 AS half, b AS a, 7, length(b) FROM t ORDER BY rowid";
    auto rows = connection->executeQuery(query);
    ASSERT_TRUE(rows);
    db::CopiedRows copied(2);
    std::vector<std::optional<Json>> expected;
    for (int i = 0; rows->next(); ++i) {
        if (i == 1) {
            copied.appendNothing();
            expected.emplace_back();
        }
        copied.append(*rows);
        expected.push_back(rows->resultDictionary());
    }
    ASSERT_EQ(copied.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::optional<Json> row = copied.dictionary(i);
        ASSERT_EQ(row.has_value(), expected[i].has_value()) << i;
        if (row) {
            EXPECT_EQ(row->dump(), expected[i]->dump()) << i;  // the same values in the same order
        }
    }
    EXPECT_EQ(copied.dictionary(expected.size()), std::nullopt);
}

TEST_F(DatabaseLayerTest, BoundTextIsNeverReadAsSql) {
    const std::string hostile = "x'); DROP TABLE t; --";
    ASSERT_TRUE(connection->executeUpdate("INSERT INTO t (a) VALUES (?)", {hostile}));
    auto rows = rowsOf(*connection, "SELECT a FROM t WHERE a = ?", {hostile});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["a"], hostile);
}

TEST_F(DatabaseLayerTest, FailuresCarryTheLibrarysDescriptionAndChangesAreCounted) {
    EXPECT_FALSE(connection->executeQuery("SELECT * FROM t WHERE nothing = 1"));
    EXPECT_NE(connection->lastErrorDescription().find("no such column: nothing"), std::string::npos);
    EXPECT_FALSE(connection->executeUpdate("INSERT INTO missing VALUES (1)"));
    EXPECT_FALSE(connection->executeStatements("CREATE TABLE u (a); NOT SQL;"));

    ASSERT_TRUE(connection->executeStatements("INSERT INTO t (a) VALUES ('1'); INSERT INTO t (a) VALUES ('2');"));
    ASSERT_TRUE(connection->executeUpdate("UPDATE t SET b = 'z'"));
    EXPECT_EQ(connection->changes(), 2);
    ASSERT_TRUE(connection->executeUpdate("UPDATE t SET b = 'z' WHERE a = 'none'"));
    EXPECT_EQ(connection->changes(), 0);
}

TEST_F(DatabaseLayerTest, RolledBackTransactionLeavesNothing) {
    ASSERT_TRUE(connection->beginTransaction());
    EXPECT_TRUE(connection->isInTransaction());
    ASSERT_TRUE(connection->executeUpdate("INSERT INTO t (a) VALUES ('gone')"));
    ASSERT_TRUE(connection->rollback());
    EXPECT_FALSE(connection->isInTransaction());
    EXPECT_TRUE(rowsOf(*connection, "SELECT * FROM t").empty());
}

TEST_F(DatabaseLayerTest, KeyIsAcceptedOnlyWhenItOpensTheFile) {
    const fs::path path = folder / "keyed";
    {
        auto keyed = openDatabase(path, std::string("right"));
        ASSERT_TRUE(keyed->executeStatements("CREATE TABLE k (a);"));
    }
    auto wrong = db::Connection::open(path);
    auto refused = wrong->setKey("wrong");
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->isNotADatabase());

    auto unkeyed = db::Connection::open(path);
    EXPECT_FALSE(unkeyed->executeQuery("SELECT * FROM k"));
    EXPECT_TRUE(unkeyed->lastError().isNotADatabase());

    auto right = db::Connection::open(path);
    EXPECT_FALSE(right->setKey("right"));
    // A file without encryption refuses every key.
    auto plain = db::Connection::open(folder / "layer");
    auto plainRefused = plain->setKey("right");
    ASSERT_TRUE(plainRefused);
    EXPECT_TRUE(plainRefused->isNotADatabase());
}

// The raw key a passphrase derives for a file opens that file as the passphrase does, and that file only: another
// file under the same passphrase has another salt. A file too short to hold a salt gives no key.
TEST_F(DatabaseLayerTest, RawKeyOpensTheFileItWasDerivedFor) {
    const fs::path path = folder / "keyed";
    const fs::path other = folder / "other";
    for (const fs::path &made : {path, other}) {
        auto keyed = openDatabase(made, std::string("right"));
        ASSERT_TRUE(keyed->executeStatements("CREATE TABLE k (a); INSERT INTO k VALUES (42);"));
    }
    const std::optional<SecretString> raw = db::Connection::rawKey("right", path);
    ASSERT_TRUE(raw);
    const std::string_view key(raw->data(), raw->size());
    EXPECT_EQ(key.size(), 67u);
    EXPECT_TRUE(key.starts_with("x'") && key.ends_with("'"));

    auto reader = db::Connection::openForReading(path);
    ASSERT_FALSE(reader->setKey(key));
    EXPECT_EQ(rowsOf(*reader, "SELECT a FROM k").size(), 1u);
    auto elsewhere = db::Connection::openForReading(other);
    auto refused = elsewhere->setKey(key);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->isNotADatabase());
    EXPECT_NE(std::string_view(db::Connection::rawKey("right", other).value_or(SecretString()).c_str()), key);
    EXPECT_NE(std::string_view(db::Connection::rawKey("wrong", path).value_or(SecretString()).c_str()), key);

    {
        std::FILE *file = std::fopen((folder / "short").c_str(), "wb");
        ASSERT_TRUE(file);
        std::fputs("short", file);
        std::fclose(file);
    }
    EXPECT_FALSE(db::Connection::rawKey("right", folder / "short"));
    EXPECT_FALSE(db::Connection::rawKey("right", folder / "missing"));
}

}  // namespace
}  // namespace vaulttest
