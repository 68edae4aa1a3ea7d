// The gallery offscreen on TestTime: the header's progress and filter (reset when the gallery hides), an empty
// list, a fresh tile's reveal reported once, replays and calls to action, and the animation's download from a
// small HTTP server into a folder that already holds a file of that name.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/Achievements/AchievementsGallery.h"
#include "tests/Quenlock/Screens/Achievements/achievement_fakes.h"

namespace {

using namespace quenlock;
using ID = hearthcore::AchievementID;
using Kept = quenlock::testing::KeptAchievements;

// Answers every request with one status and body.
class OneAnswerServer {
public:
    OneAnswerServer(int status, QByteArray body) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this, status, body] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, status, body] {
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    std::string root() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }

private:
    QTcpServer server_;
};

class AchievementsGalleryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }

    std::shared_ptr<AchievementsGalleryController> make(std::shared_ptr<Kept> kept) {
        service = std::move(kept);
        AchievementsGalleryServices services;
        services.achievementService = service;
        services.presenter = [this] { return presenter; };
        services.callToAction = [this](AchievementCallToAction action) { actions.push_back(action); };
        services.gifSettings.folder = downloads.path().toStdString();
        services.gifSettings.siteRoot = siteRoot;
        services.gifSettings.timeoutSeconds = 20;
        services.revealFile = [this](const std::filesystem::path &file) { revealed.push_back(file); };
        auto gallery = AchievementsGalleryController::create(std::move(services));
        gallery->view()->show();
        time.settle();
        return gallery;
    }
    QLAchievementCell *cellOf(AchievementsGalleryController &gallery, ID id) {
        for (std::size_t i = 0; i < gallery.presentedAchievements().size(); ++i)
            if (gallery.presentedAchievements()[i]->achievementID() == id) return gallery.cells()[i];
        return nullptr;
    }

    hearthcore::desktop::TestTime time;
    std::shared_ptr<Kept> service;
    QWidget overlay;
    std::shared_ptr<AchievementPresenter> presenter = AchievementPresenter::create(
        {nullptr, nullptr, {[] { return true; }, [this](QWidget *view) { view->setParent(&overlay); }, [] {}}});
    std::vector<AchievementCallToAction> actions;
    std::vector<std::filesystem::path> revealed;
    QTemporaryDir downloads;
    std::string siteRoot;
};

TEST_F(AchievementsGalleryTest, HeaderCountsAndTheFilterResetsWhenTheGalleryHides) {
    auto gallery = make(std::make_shared<Kept>(std::set<ID>{ID::creditCardAdded, ID::secureNoteAdded}));
    const auto total = gallery->allAchievements().size();
    auto *header = gallery->header();
    EXPECT_EQ(header->progressLabel()->text().toStdString(),
              "2 of " + std::to_string(total) + " Achievements Unlocked");
    EXPECT_FALSE(header->subtitleLabel()->isHidden());
    EXPECT_FALSE(header->popupButton()->isHidden());
    EXPECT_EQ(gallery->cells().size(), total);

    header->didSelect("Unlocked");
    ASSERT_EQ(gallery->cells().size(), 2U);
    EXPECT_EQ(gallery->presentedAchievements()[0]->achievementID(), ID::creditCardAdded);
    header->didSelect("Everything");  // no filter of that name
    EXPECT_EQ(gallery->achievementFilter(), FilterItemName::unlocked);
    header->didSelect("Locked");
    EXPECT_EQ(gallery->cells().size(), total - 2);

    gallery->view()->hide();
    gallery->view()->show();
    time.settle();
    EXPECT_EQ(gallery->achievementFilter(), FilterItemName::allAchievements);
    EXPECT_EQ(gallery->cells().size(), total);
    EXPECT_EQ(header->popupButton()->currentText(), "All Achievements");
}

TEST_F(AchievementsGalleryTest, NothingViewableShowsNoTileAndNoProgress) {
    auto kept = std::make_shared<Kept>();
    kept->list.clear();
    auto gallery = make(kept);
    EXPECT_TRUE(gallery->cells().empty());
    EXPECT_TRUE(gallery->header()->subtitleLabel()->isHidden());
    EXPECT_TRUE(gallery->header()->progressLabel()->isHidden());

    // A failed read keeps what was shown.
    auto failing = std::make_shared<Kept>(std::set<ID>{ID::creditCardAdded});
    auto shown = make(failing);
    failing->failing.insert("getViewableAchievements");
    shown->loadAchievements();
    time.settle();
    EXPECT_EQ(shown->cells().size(), failing->list.size());
}

TEST_F(AchievementsGalleryTest, AFreshTileRevealsOnceThenShowsNew) {
    auto gallery = make(std::make_shared<Kept>(std::set<ID>{ID::creditCardAdded}, std::set<ID>{ID::creditCardAdded}));
    auto *cell = cellOf(*gallery, ID::creditCardAdded);
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->revealPlaceholder()->isHidden());
    EXPECT_TRUE(cell->completedIconView()->isHidden());
    time.advance(AchievementsGalleryController::kRevealDelay + 0.3);
    EXPECT_TRUE(cell->revealPlaceholder()->isHidden());
    EXPECT_TRUE(cell->isNewLabelShown);
    EXPECT_EQ(std::count(service->calls.begin(), service->calls.end(), "revealed creditCardAdded"), 1);

    // Drawn again: NEW at once, no second report.
    gallery->applyFilter(FilterItemName::allAchievements);
    cell = cellOf(*gallery, ID::creditCardAdded);
    EXPECT_TRUE(cell->isNewLabelShown);
    EXPECT_TRUE(cell->revealPlaceholder()->isHidden());
    EXPECT_EQ(std::count(service->calls.begin(), service->calls.end(), "revealed creditCardAdded"), 1);
}

TEST_F(AchievementsGalleryTest, EarnedTilesReplayAndLockedOnesRunTheirCallToAction) {
    auto gallery = make(std::make_shared<Kept>(std::set<ID>{ID::secureNoteAdded}));
    QTest::mouseClick(cellOf(*gallery, ID::creditCardAdded), Qt::LeftButton);
    time.settle();
    EXPECT_FALSE(presenter->isRunning());  // a locked tile is not replayed

    QTest::mouseClick(cellOf(*gallery, ID::secureNoteAdded), Qt::LeftButton);
    time.settle();
    ASSERT_TRUE(presenter->isRunning());
    EXPECT_EQ(presenter->shownAchievement()->achievementID(), ID::secureNoteAdded);
    EXPECT_FALSE(presenter->shareButtonContainer()->isHidden());  // a replay offers sharing
    EXPECT_TRUE(presenter->hasDelegate());

    auto *card = cellOf(*gallery, ID::creditCardAdded);
    ASSERT_FALSE(card->unlockButton()->isHidden());
    QTest::mouseClick(card->unlockButton(), Qt::LeftButton);
    gallery->unlock(*cellOf(*gallery, ID::iosAutofillEnabled));  // none: only a warning
    EXPECT_EQ(actions, std::vector<AchievementCallToAction>{AchievementCallToAction::addCreditCard});
}

TEST_F(AchievementsGalleryTest, TheAnimationIsSavedBesideAFileOfItsNameAndAFailedDownloadSavesNothing) {
    const std::filesystem::path folder = downloads.path().toStdString();
    const auto plain = folder / "Quenlock Achievement - Add a credit card.gif";
    { std::ofstream(plain) << "earlier"; }
    OneAnswerServer ok(200, "GIF89a-animation");
    siteRoot = ok.root();
    auto gallery = make(std::make_shared<Kept>());
    std::vector<GifDownloadOutcome> outcomes;
    gallery->onDownloadFinished = [&](const GifDownloadOutcome &outcome) { outcomes.push_back(outcome); };
    const auto card = hearthcore::Achievement::all().at(ID::creditCardAdded);

    gallery->downloadGIF(card);
    ASSERT_TRUE(time.advanceUntil([&] { return !outcomes.empty(); }, 30));
    ASSERT_TRUE(outcomes[0].saved) << outcomes[0].reason;
    EXPECT_EQ(outcomes[0].saved->filename(), "Quenlock Achievement - Add a credit card (2).gif");
    EXPECT_EQ(revealed, std::vector<std::filesystem::path>{*outcomes[0].saved});
    std::ifstream saved(*outcomes[0].saved), earlier(plain);
    std::string bytes, kept;
    saved >> bytes;
    earlier >> kept;
    EXPECT_EQ(bytes, "GIF89a-animation");
    EXPECT_EQ(kept, "earlier");

    AchievementGifSettings settings;
    settings.folder = folder;
    settings.timeoutSeconds = 20;
    std::vector<GifDownloadOutcome> direct;
    OneAnswerServer missing(404, "no");
    settings.siteRoot = missing.root();
    direct.clear();
    downloadAchievementGif(*card, settings, [&](const GifDownloadOutcome &o) { direct.push_back(o); });
    ASSERT_TRUE(time.advanceUntil([&] { return !direct.empty(); }, 30));
    EXPECT_EQ(direct[0].failure, GifDownloadFailure::download);
    EXPECT_FALSE(std::filesystem::exists(folder / "Quenlock Achievement - Add a credit card (3).gif"));

    EXPECT_EQ(rebasedShareLink(*card->downloadShareLink(), "https://127.0.0.1:8443/"),
              "https://127.0.0.1:8443/static/images/social-gifs/creditCardAddedMacOS.gif");
    EXPECT_EQ(rebasedShareLink("https://elsewhere.example/x.gif", "https://127.0.0.1:1"),
              "https://elsewhere.example/x.gif");
}

}  // namespace
