// The backup kit's screens over fake services, offscreen: the preparation makes the PDF, has it opened and hands
// it on, or comes back with the error and leaves no file; the write-down screen shows what the user copies; the
// keep-safe screen removes the PDF on every way out; each reports its stage only during onboarding; the replies'
// copies of the key are wiped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTest>
#include <QUrl>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/BackupKit/PrepareBackupKitController.h"
#include "Quenlock/Screens/BackupKit/QuenlockBackupKitController.h"
#include "tests/Quenlock/Screens/BackupKit/backup_kit_fakes.h"

namespace {

using namespace hearthcore;
using namespace quenlock;
using namespace quenlock::testing;
namespace fs = std::filesystem;

class Recorder final : public QObject,
                       public PrepareBackupKitControllerDelegate,
                       public QuenlockBackupKitControllerDelegate,
                       public KeepBackupKitSafeControllerDelegate {
public:
    void prepareBackupKitDidSkip(PrepareBackupKitController &) override { calls.push_back("skip"); }
    void prepareBackupKitDidChooseWriteItDown(PrepareBackupKitController &) override { calls.push_back("write"); }
    void prepareBackupKitDidCreatePDF(PrepareBackupKitController &, std::shared_ptr<BackupKitFile> made) override {
        calls.push_back("pdf");
        file = std::move(made);
    }
    void backupKitControllerDidGoBack(QuenlockBackupKitController &) override { calls.push_back("back"); }
    void backupKitControllerDidContinue(QuenlockBackupKitController &) override { calls.push_back("next"); }
    void keepBackupKitSafeControllerDidGoBack(KeepBackupKitSafeController &) override {
        calls.push_back(exists() ? "back with file" : "back");
    }
    void keepBackupKitSafeControllerDidContinue(KeepBackupKitSafeController &) override {
        calls.push_back(exists() ? "next with file" : "next");
    }
    bool exists() const { return watched && fs::exists(*watched); }

    std::vector<std::string> calls;
    std::shared_ptr<BackupKitFile> file;
    std::optional<fs::path> watched;
};

class BackupKitScreensTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop::testApplication(); }

    std::shared_ptr<PrepareBackupKitController> prepare() {
        auto screen = std::make_shared<PrepareBackupKitController>(world.services());
        screen->setDelegate(&recorder);
        screen->view();
        return screen;
    }
    void print(PrepareBackupKitController &screen) {
        QTest::mouseClick(screen.printButton(), Qt::LeftButton);
        time.settle();
    }
    static std::string wiped(const Promise<std::string> &reply) {
        const auto result = reply.future().result();
        return result && result->isSuccess() ? result->value() : "(no reply)";
    }

    desktop::TestTime time;
    KitWorld world;
    Recorder recorder;
};

TEST_F(BackupKitScreensTest, OpenAndPrintWritesThePrivatePdfHasItOpenedAndHandsItOn) {
    auto screen = prepare();
    print(*screen);
    ASSERT_EQ(recorder.calls, std::vector<std::string>{"pdf"});
    ASSERT_NE(recorder.file, nullptr);
    const fs::path path = recorder.file->path();
    EXPECT_EQ(path.parent_path().parent_path(), world.root());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(world.urls.opened.size(), 1u);
    EXPECT_EQ(QUrl(QString::fromStdString(world.urls.opened[0])).toLocalFile().toStdString(), path.string());
    EXPECT_TRUE(screen->printButton()->isEnabled());
    EXPECT_FALSE(screen->errorLabel()->isVisible());
    // The replies' copies of the key and of the JSON text are overwritten once taken.
    EXPECT_EQ(wiped(world.account->keyReply), "");
    EXPECT_EQ(wiped(world.account->jsonReply), "");
}

TEST_F(BackupKitScreensTest, EveryFailingStepBringsThePrintButtonBackWithTheErrorAndLeavesNoFile) {
    const struct {
        const char *what;
        std::function<void(KitWorld &)> fault;
        const char *message;
    } cases[] = {
        {"no key", [](KitWorld &w) { w.account->keyError = SharedError::expectedError(); }, "could not be read"},
        {"empty key", [](KitWorld &w) { w.account->key.clear(); }, "could not be read"},
        {"no address", [](KitWorld &w) { w.info->email.reset(); }, "could not be read"},
        {"address unreadable", [](KitWorld &w) { w.info->error = SharedError::expectedError(); }, "could not be read"},
        {"no JSON", [](KitWorld &w) { w.account->jsonError = SharedError::expectedError(); }, "could not be made"},
        {"JSON without key", [](KitWorld &w) { w.account->json = R"({"email":"kit@example.com"})"; },
         "could not be made"},
        {"folder not private",
         [](KitWorld &w) {
             fs::create_directory(w.root());
             ::chmod(w.root().c_str(), 0755);
         },
         "could not be made"},
        {"no viewer", [](KitWorld &w) { w.urls.refuse = true; }, "No PDF viewer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KitWorld w;
        c.fault(w);
        Recorder r;
        auto screen = std::make_shared<PrepareBackupKitController>(w.services());
        screen->setDelegate(&r);
        screen->view()->show();
        QTest::mouseClick(screen->printButton(), Qt::LeftButton);
        time.settle();
        EXPECT_TRUE(r.calls.empty());
        EXPECT_TRUE(screen->printButton()->isEnabled());
        EXPECT_TRUE(screen->errorLabel()->isVisible());
        EXPECT_TRUE(screen->errorLabel()->text().contains(c.message)) << screen->errorLabel()->text().toStdString();
        EXPECT_LE(w.kitFolders(), 0) << "no kit is left behind";
        // Mended, the next press goes through and the line goes.
        w.account->keyError.reset();
        w.account->key = kKitKey25;
        w.info->email = kKitEmail;
        w.info->error.reset();
        w.account->jsonError.reset();
        w.account->json = std::string(R"({"email":"kit@example.com","new_device_key":")") + kKitKey25 + "\"}";
        w.urls.refuse = false;
        ::chmod(w.root().c_str(), 0700);
        QTest::mouseClick(screen->printButton(), Qt::LeftButton);
        time.settle();
        EXPECT_EQ(r.calls, std::vector<std::string>{"pdf"});
        EXPECT_FALSE(screen->errorLabel()->isVisible());
    }
}

TEST_F(BackupKitScreensTest, ThePrintButtonIsDisabledUntilTheRepliesAreInAndASecondPressAsksNothing) {
    world.account->holdKey = true;
    auto screen = prepare();
    QTest::mouseClick(screen->printButton(), Qt::LeftButton);
    time.settle();
    EXPECT_FALSE(screen->printButton()->isEnabled());
    screen->openAndPrintPressed();
    screen->skipPressed();
    EXPECT_EQ(world.account->keyRequests, 1);
    EXPECT_TRUE(recorder.calls.empty()) << "nothing leaves the screen while it prints";
    world.account->keyReply.success(kKitKey25);
    time.settle();
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"pdf"});
    EXPECT_TRUE(screen->printButton()->isEnabled());
}

TEST_F(BackupKitScreensTest, TheSubtitleSetsOffItsPhrasesAndSkipIsHiddenWhereThereIsNothingToSkipTo) {
    const struct {
        QString text;
        std::vector<std::pair<int, int>> ranges;
    } cases[] = {
        {"it is impossible, including your Master Password and impossible", {{18, 30}, {6, 10}}},
        {"no phrase at all", {}},
        {"only including your Master Password here", {{5, 30}}},
    };
    const std::vector<QString> phrases{"including your Master Password", "impossible"};
    for (const auto &c : cases) {
        auto ranges = emphasizedRanges(c.text, phrases);
        EXPECT_EQ(ranges, c.ranges) << c.text.toStdString();
    }
    EXPECT_EQ(
        emphasizedRanges(PrepareBackupKitController::subtitleText(), PrepareBackupKitController::emphasizedPhrases())
            .size(),
        2u);

    auto shown = prepare();
    shown->view()->show();
    EXPECT_TRUE(shown->skipButton()->isVisible());
    auto hidden = std::make_shared<PrepareBackupKitController>(world.services());
    hidden->hidesSkip = true;
    hidden->view()->show();
    EXPECT_FALSE(hidden->skipButton()->isVisible());
    EXPECT_TRUE(hidden->printButton()->isVisible());
}

TEST_F(BackupKitScreensTest, EachScreenReportsItsStageOnlyDuringOnboarding) {
    const struct {
        OnBoardingStatus status;
        std::optional<std::pair<bool, bool>> flags;
    } cases[] = {
        {OnBoardingStatus::creatingAccount, std::pair{true, false}},
        {OnBoardingStatus::login, std::pair{false, true}},
        {OnBoardingStatus::unknown, std::nullopt},
    };
    for (const auto &c : cases) {
        KitWorld w;
        w.onBoarding->setOnBoardingStatus(c.status);
        std::make_shared<PrepareBackupKitController>(w.services())->view();
        std::make_shared<QuenlockBackupKitController>(w.services())->view();
        std::make_shared<KeepBackupKitSafeController>(w.services())->view();
        if (!c.flags) {
            EXPECT_TRUE(w.orvenel->stages.empty());
            continue;
        }
        ASSERT_EQ(w.orvenel->stages.size(), 3u);
        const OVStageName expected[] = {OVStageName::prepareBackupKit, OVStageName::writeDownBackupKit,
                                        OVStageName::storeBackupKit};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(w.orvenel->stages[i].stage, expected[i]);
            EXPECT_EQ(w.orvenel->stages[i].isNewAccount, c.flags->first);
            EXPECT_EQ(w.orvenel->stages[i].isLogin, c.flags->second);
        }
    }
}

TEST_F(BackupKitScreensTest, TheWriteDownScreenShowsTheAddressAndTheLegibleKeyAndWipesTheReply) {
    EXPECT_EQ(legibleNewDeviceKey(kKitKey25), SecretString("BROM - ABCDE - 2FGHJ - 3KLMN - P4QRS - T5UVW"));
    auto screen = std::make_shared<QuenlockBackupKitController>(world.services());
    screen->setDelegate(&recorder);
    screen->view()->show();
    time.settle();
    EXPECT_EQ(screen->emailAddressTextField()->text(), kKitEmail);
    EXPECT_EQ(screen->newDeviceKeyTextField()->key(), SecretString("BROM - ABCDE - 2FGHJ - 3KLMN - P4QRS - T5UVW"));
    EXPECT_EQ(wiped(world.account->keyReply), "");
    QTest::mouseClick(screen->backButton(), Qt::LeftButton);
    QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"back", "next"}));

    // What cannot be read stays empty.
    KitWorld failing;
    failing.account->keyError = SharedError::expectedError();
    failing.info->email.reset();
    auto empty = std::make_shared<QuenlockBackupKitController>(failing.services());
    empty->view();
    time.settle();
    EXPECT_TRUE(empty->newDeviceKeyTextField()->key().empty());
    EXPECT_TRUE(empty->emailAddressTextField()->text().isEmpty());
}

TEST_F(BackupKitScreensTest, TheKeepSafeScreenRemovesThePdfBeforeItGoesOnAndWhenItGoesAway) {
    for (const char *way : {"back", "next", "released"}) {
        SCOPED_TRACE(way);
        Recorder keeper;
        std::string error;
        auto file = BackupKitFile::write(
            world.root(), [](QIODevice &d) { return d.write("%PDF") == 4; }, error);
        ASSERT_NE(file, nullptr) << error;
        keeper.watched = file->path();
        auto screen = std::make_shared<KeepBackupKitSafeController>(world.services());
        screen->setDelegate(&keeper);
        screen->setPdfFile(std::move(file));
        screen->view();
        if (std::string(way) == "back") QTest::mouseClick(screen->backButton(), Qt::LeftButton);
        if (std::string(way) == "next") QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
        screen.reset();
        EXPECT_FALSE(fs::exists(*keeper.watched));
        EXPECT_EQ(world.kitFolders(), 0);
        if (std::string(way) != "released") {
            EXPECT_EQ(keeper.calls, std::vector<std::string>{way});
        }
    }
    // Without a file, or with one already gone, the screen goes on all the same.
    Recorder keeper;
    auto screen = std::make_shared<KeepBackupKitSafeController>(world.services());
    screen->setDelegate(&keeper);
    screen->view();
    EXPECT_FALSE(screen->deleteBackupKitFile());
    screen->nextPressed();
    EXPECT_EQ(keeper.calls, std::vector<std::string>{"next"});
}

}  // namespace
