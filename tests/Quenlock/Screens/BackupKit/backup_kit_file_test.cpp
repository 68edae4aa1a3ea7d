// The backup kit on disk and on paper: the file only in a private folder of its own, gone with its folder however
// it is let go, kits of an earlier run swept; the code's text; the page as a PDF that a text extractor and a QR
// reader of the system read back (when they are installed).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fstream>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Quenlock/Screens/BackupKit/BackupKitFile.h"
#include "Quenlock/Screens/BackupKit/BackupKitPage.h"

namespace {

using namespace quenlock;
namespace fs = std::filesystem;

mode_t modeOf(const fs::path &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

class BackupKitFileTest : public ::testing::Test {
protected:
    BackupKitFileTest() { ::chmod(folder.path().toLocal8Bit().constData(), 0700); }
    fs::path root() const { return fs::path(folder.path().toStdString()) / "quenlock"; }
    std::shared_ptr<BackupKitFile> write(const std::string &bytes, std::string &error) {
        return BackupKitFile::write(
            root(),
            [&](QIODevice &device) { return device.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size()); },
            error);
    }
    QTemporaryDir folder;
};

TEST_F(BackupKitFileTest, AKitIsPrivateInAFolderOfItsOwnAndGoesWithItWhenRemovedOrReleased) {
    std::string error;
    auto kit = write("%PDF-first", error);
    ASSERT_NE(kit, nullptr) << error;
    EXPECT_EQ(modeOf(root()), 0700u);
    EXPECT_EQ(kit->path().filename(), "NewDeviceKey.pdf");
    EXPECT_EQ(kit->path().parent_path().parent_path(), root());
    EXPECT_TRUE(kit->path().parent_path().filename().string().starts_with("kit-"));
    EXPECT_EQ(modeOf(kit->path().parent_path()), 0700u);
    EXPECT_EQ(modeOf(kit->path()), 0600u);

    // A second kit beside it is a file of its own; each goes with its folder.
    auto second = write("%PDF-second", error);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->path(), kit->path());
    const fs::path folderOfFirst = kit->path().parent_path();
    EXPECT_TRUE(kit->remove());
    EXPECT_FALSE(fs::exists(folderOfFirst));
    EXPECT_FALSE(kit->remove()) << "a second removal finds nothing";
    const fs::path folderOfSecond = second->path().parent_path();
    second.reset();
    EXPECT_FALSE(fs::exists(folderOfSecond));
    EXPECT_TRUE(fs::is_empty(root()));
}

TEST_F(BackupKitFileTest, AFailedWriteLeavesNothingAndARootOthersCanReadIsRefused) {
    std::string error;
    auto failed = BackupKitFile::write(
        root(),
        [](QIODevice &device) {
            device.write("%PDF-half");
            return false;
        },
        error);
    EXPECT_EQ(failed, nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_empty(root()));

    ::chmod(root().c_str(), 0755);
    error.clear();
    EXPECT_EQ(write("%PDF", error), nullptr);
    EXPECT_NE(error.find("not this user's alone"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(root()));
}

TEST_F(BackupKitFileTest, TheSweepRemovesKitFoldersOnlyAndFollowsNoLink) {
    std::string error;
    auto kit = write("%PDF", error);
    ASSERT_NE(kit, nullptr);
    // What a killed app left: a kit folder with its file, and one a write left half done.
    fs::create_directory(root() / "kit-left");
    std::ofstream(root() / "kit-left" / "NewDeviceKey.pdf") << "%PDF";
    // Not kits: the app's own files, and a link named like a kit into a folder that must survive.
    std::ofstream(root() / "app.lock") << "";
    QTemporaryDir elsewhere;
    const fs::path outside = fs::path(elsewhere.path().toStdString()) / "keep.pdf";
    std::ofstream(outside) << "%PDF";
    fs::create_directory_symlink(elsewhere.path().toStdString(), root() / "kit-link");

    EXPECT_EQ(sweepBackupKits(root()), 2);
    EXPECT_FALSE(fs::exists(kit->path()));
    EXPECT_FALSE(fs::exists(root() / "kit-left"));
    EXPECT_TRUE(fs::exists(root() / "app.lock"));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_EQ(sweepBackupKits(root() / "missing"), 0);
}

TEST(BackupKitCodeText, TheHelpersObjectIsReEncodedInAsciiAndOneWithoutBothTextsIsRefused) {
    const struct {
        const char *json;
        std::optional<std::string> code;
    } cases[] = {
        {R"({"email":"a@example.com","new_device_key":"KEY"})", R"({"email":"a@example.com","new_device_key":"KEY"})"},
        {R"({ "email" : "zoë@example.com", "new_device_key" : "KEY" })",
         R"({"email":"zo\u00eb@example.com","new_device_key":"KEY"})"},
        {R"({"email":"渡辺@example.com","new_device_key":"KEY"})",
         R"({"email":"\u6e21\u8fba@example.com","new_device_key":"KEY"})"},
        {R"({"email":"a@example.com"})", std::nullopt},
        {R"({"email":"a@example.com","new_device_key":""})", std::nullopt},
        {R"({"email":"a@example.com","new_device_key":7})", std::nullopt},
        {R"(["a@example.com","KEY"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto code = backupKitCodeText(c.json);
        if (!c.code) {
            EXPECT_FALSE(code.has_value()) << c.json;
        } else {
            ASSERT_TRUE(code.has_value()) << c.json;
            EXPECT_EQ(std::string(code->begin(), code->end()), *c.code);
        }
    }
}

// ---- the page

const char *const kDisplayKey = "BROM-ABCDE-2FGHJ-3KLMN-P4QRS-T5UVW";
const char *const kCode = R"({"email":"page@example.com","new_device_key":"ABCDE2FGHJ3KLMNP4QRST5UVW"})";

// What the program wrote; none when it failed.
std::optional<QString> run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(BackupKitPage, ThePageIsOnePdfPageOfItsSizeWhoseTextAndCodeReadBack) {
    hearthcore::desktop::testApplication();
    BackupKitPDFView page;
    ASSERT_TRUE(page.fill(hearthcore::SecretString(kDisplayKey), "page@example.com", hearthcore::SecretString(kCode)));
    // Whole modules: the code's square is a whole multiple of its symbol.
    const QRect code = page.qrCodeImageView()->codeRect();
    ASSERT_FALSE(code.isEmpty());
    EXPECT_EQ(code.width() % page.qrCodeImageView()->symbol().width(), 0);
    EXPECT_GE(code.width() / page.qrCodeImageView()->symbol().width(), 3);

    QTemporaryDir folder;
    const QString path = folder.filePath("kit.pdf");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(page.renderPDF(file));
    }
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.read(5).startsWith("%PDF-"));

    if (QStandardPaths::findExecutable("pdfinfo").isEmpty() || QStandardPaths::findExecutable("zbarimg").isEmpty())
        GTEST_SKIP() << "poppler-utils and zbar-tools are not installed (scripts/install-deps)";
    const QString info = run("pdfinfo", {path}).value_or("pdfinfo failed");
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+595 x 792 pts"))) << info.toStdString();
    const QString text = run("pdftotext", {path, "-"}).value_or("pdftotext failed");
    EXPECT_TRUE(text.contains("page@example.com")) << text.toStdString();
    EXPECT_TRUE(text.contains(kDisplayKey)) << text.toStdString();
    ASSERT_TRUE(run("pdftoppm", {"-r", "150", "-png", "-singlefile", path, folder.filePath("page")}));
    const QString decoded = run("zbarimg", {"--quiet", "--raw", "-Sbinary", folder.filePath("page.png")}).value_or("");
    EXPECT_EQ(decoded.trimmed().toStdString(), kCode);
}

TEST(BackupKitPage, AnUnencodableCodeTextLeavesThePageUnfitAndWipingEmptiesIt) {
    hearthcore::desktop::testApplication();
    BackupKitPDFView page;
    EXPECT_FALSE(
        page.fill(hearthcore::SecretString(kDisplayKey), "a@example.com", hearthcore::SecretString(5000, 'x')));
    ASSERT_TRUE(page.fill(hearthcore::SecretString(kDisplayKey), "a@example.com", hearthcore::SecretString(kCode)));
    page.wipe();
    EXPECT_TRUE(page.newDeviceKeyTextField()->key().empty());
    EXPECT_TRUE(page.qrCodeImageView()->symbol().isNull());
}

}  // namespace
