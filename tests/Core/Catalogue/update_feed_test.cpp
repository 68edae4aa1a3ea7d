#include <gtest/gtest.h>

#include <fstream>

#include "Hearthcore/Core/Catalogue/UpdateFeedUpdater.h"
#include "tests/Core/Catalogue/update_support.h"
#include "tests/support/test_pki.h"

namespace hearthcore {
namespace {

using updatetest::SigningKey;

TEST(SemanticVersion, OrdersAsSemanticVersioningDefines) {
    // Each is below the next.
    const char *ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                               "1.0.1",        "1.1.0",         "1.10.0",           "2.0.0",
                               "10.0.0"};
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        auto lower = SemanticVersion::parse(ascending[i]), higher = SemanticVersion::parse(ascending[i + 1]);
        ASSERT_TRUE(lower && higher);
        EXPECT_LT(*lower, *higher);
        EXPECT_GT(*higher, *lower);
    }
    EXPECT_EQ(*SemanticVersion::parse("1.2.3+build.7"), *SemanticVersion::parse("1.2.3"));
}

TEST(SemanticVersion, RefusesWhatIsNoSemanticVersion) {
    for (const std::string &text : std::vector<std::string>{
             "", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b", "1.a.0", "v1.0.0", "1.0.0-al pha",
             "1.0.0+", "1234567890123456789.0.0", "-1.0.0", std::string("1.0.0-") + std::string(60, 'a')}) {
        EXPECT_FALSE(SemanticVersion::parse(text)) << text;
    }
}

TEST(UpdateFeed, IsReadOnlyWithAValidSignatureAndOfferedOnlyWhenNewer) {
    const SigningKey key, stranger;
    const auto installed = *SemanticVersion::parse("2.1.0");
    const std::string notes = R"(,"release_notes_url":"https://www.quenlock.com/notes/2.2.0")";
    const std::string newer = R"({"version":"2.2.0")" + notes + "}";
    const auto tamper = [&](std::string text) {
        // The signature of the newer feed over another feed text.
        return Json{{"feed", updatetest::base64(text.data(), text.size())}, {"signature", key.signature(newer)}}.dump();
    };
    using Fault = UpdateFeedFault;
    struct Case {
        const char *name;
        std::string body;
        std::variant<std::optional<UpdateFeedItem>, Fault> expected;
    };
    const UpdateFeedItem offered{"2.2.0", "https://www.quenlock.com/notes/2.2.0"};
    const std::vector<Case> cases = {
        {"newer", key.feed(newer), offered},
        {"newer without release notes", key.feed(R"({"version":"3.0.0-beta.1"})"),
         UpdateFeedItem{"3.0.0-beta.1", std::nullopt}},
        {"the installed version", key.feed(R"({"version":"2.1.0"})"), std::nullopt},
        {"older", key.feed(R"({"version":"2.0.9")" + notes + "}"), std::nullopt},
        {"a pre-release of the installed version", key.feed(R"({"version":"2.1.0-rc.1"})"), std::nullopt},
        {"signed by another key", stranger.feed(newer), Fault::badSignature},
        {"another feed under the signature", tamper(R"({"version":"9.0.0"})"), Fault::badSignature},
        {"a short signature", Json{{"feed", "e30="}, {"signature", "AAAA"}}.dump(), Fault::badSignature},
        {"not JSON", "<rss/>", Fault::malformed},
        {"empty", "", Fault::malformed},
        {"no signature", Json{{"feed", "e30="}}.dump(), Fault::malformed},
        {"feed not Base64", Json{{"feed", "***"}, {"signature", key.signature("x")}}.dump(), Fault::malformed},
        {"signed text not an object", key.feed(R"(["2.2.0"])"), Fault::malformed},
        {"signed version not a version", key.feed(R"({"version":"2.2"})"), Fault::malformed},
        {"signed version a number", key.feed(R"({"version":2})"), Fault::malformed},
        {"release notes not https", key.feed(R"({"version":"2.2.0","release_notes_url":"http://x.test/n"})"),
         Fault::malformed},
        {"nested too deep", key.feed(R"({"version":"2.2.0","x":[[[[[]]]]]})"), Fault::malformed},
        {"too large", key.feed(R"({"version":"2.2.0","pad":")" + std::string(UpdateFeed::kMaxBytes, 'a') + "\"}"),
         Fault::tooLarge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateFeedVerdict verdict = UpdateFeed::evaluate(c.body, key.publicKey, installed);
        if (const auto *fault = std::get_if<Fault>(&c.expected)) {
            ASSERT_TRUE(verdict.isFault());
            EXPECT_EQ(verdict.fault(), *fault) << describe(verdict.fault());
        } else {
            ASSERT_FALSE(verdict.isFault()) << describe(verdict.fault());
            EXPECT_EQ(verdict.update(), std::get<0>(c.expected));
        }
    }
}

// A signed feed older than the newest one accepted is refused as stale, whatever it offers: a replayed old feed
// cannot hide a newer release.
TEST(UpdateFeed, AnOlderSignedFeedThanTheNewestAcceptedIsStale) {
    const SigningKey key;
    const auto installed = *SemanticVersion::parse("2.0.0");
    const auto accept = [&](const std::string &text) {
        const UpdateFeedVerdict v = UpdateFeed::evaluate(key.feed(text), key.publicKey, installed);
        EXPECT_FALSE(v.isFault());
        EXPECT_TRUE(v.mark);
        return *v.mark;
    };
    const UpdateFeedMark newest = accept(R"({"version":"2.2.0","date":"2026-12-01T10:00:00Z"})");
    EXPECT_EQ(newest.date, 1796119200);
    const UpdateFeedMark undated = accept(R"({"version":"2.2.0"})");
    struct Case {
        const char *name;
        std::string feed;
        UpdateFeedMark newest;
        bool stale;
    };
    const std::vector<Case> cases = {
        {"a lower version, though dated later", R"({"version":"2.1.0","date":"2026-12-24T00:00:00Z"})", newest, true},
        {"a lower version offering nothing", R"({"version":"1.9.0"})", newest, true},
        {"the same version issued earlier", R"({"version":"2.2.0","date":"2026-11-30T23:59:59Z"})", newest, true},
        {"the same version without its date", R"({"version":"2.2.0"})", newest, true},
        {"the same feed again", R"({"version":"2.2.0","date":"2026-12-01T10:00:00Z"})", newest, false},
        {"the same version reissued later", R"({"version":"2.2.0","date":"2026-12-02T00:00:00Z"})", newest, false},
        {"a newer version", R"({"version":"2.3.0"})", newest, false},
        {"the same undated version after an undated one", R"({"version":"2.2.0"})", undated, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateFeedVerdict v = UpdateFeed::evaluate(key.feed(c.feed), key.publicKey, installed, c.newest);
        EXPECT_EQ(v.isFault() && v.fault() == UpdateFeedFault::stale, c.stale);
        if (!c.stale) {
            EXPECT_FALSE(v.isFault());
        }
    }
    // A date that is not one is a malformed feed, signed or not.
    for (const char *date : {"2026-02-30T00:00:00Z", "2026-12-01 10:00:00Z", "2026-12-01T10:00:00+01:00", "soon"}) {
        SCOPED_TRACE(date);
        const auto v = UpdateFeed::evaluate(key.feed(std::string(R"({"version":"2.2.0","date":")") + date + "\"}"),
                                            key.publicKey, installed);
        ASSERT_TRUE(v.isFault());
        EXPECT_EQ(v.fault(), UpdateFeedFault::malformed);
    }
}

// The newest accepted feed outlives the run: a replay after a restart is as stale as one within the run.
TEST(FeedFreshness, TheNewestAcceptedFeedIsKeptAcrossRuns) {
    testsupport::TempDir folder;
    const std::filesystem::path file = folder.file("update-feed.json");
    {
        auto record = FeedFreshness::storedIn(file);
        EXPECT_FALSE(record->newest);
        std::lock_guard lock(record->mutex);
        record->accept(UpdateFeedMark{*SemanticVersion::parse("2.2.0"), 1796119200, "2.2.0"},
                       UpdateFeedItem{"2.2.0", "https://www.quenlock.com/notes/2.2.0"});
    }
    auto again = FeedFreshness::storedIn(file);
    ASSERT_TRUE(again->newest);
    EXPECT_EQ(again->newest->version, *SemanticVersion::parse("2.2.0"));
    EXPECT_EQ(again->newest->date, 1796119200);
    EXPECT_EQ(again->newestUpdate, (UpdateFeedItem{"2.2.0", "https://www.quenlock.com/notes/2.2.0"}));
    EXPECT_TRUE((UpdateFeedMark{*SemanticVersion::parse("2.1.0"), std::nullopt, "2.1.0"}).isOlderThan(*again->newest));

    // A damaged record counts as none.
    for (const char *damaged : {"not json", R"({"version":"two"})", R"(["2.2.0"])"}) {
        std::ofstream(file) << damaged;
        EXPECT_FALSE(FeedFreshness::storedIn(file)->newest) << damaged;
    }
}

}  // namespace
}  // namespace hearthcore
