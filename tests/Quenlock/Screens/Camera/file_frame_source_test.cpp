// The folder of pictures that stands in for a camera: its pictures in the order of their names, bounded, and a
// folder without any reported as a failed camera.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Quenlock/Screens/Camera/FileFrameSource.h"

namespace quenlock {
namespace {

using hearthcore::screens::FrameSource;

TEST(FileFrameSource, ShowsThePicturesInTheOrderOfTheirNamesAndSkipsTheRest) {
    QTemporaryDir folder;
    const auto save = [&](const char *name, QSize size, QColor color) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(color);
        ASSERT_TRUE(picture.save(folder.filePath(name)));
    };
    save("2.png", {8, 8}, Qt::green);
    save("1.png", {8, 8}, Qt::red);
    save("3.jpg", {FileFrameSource::kMaxSide + 1, 2}, Qt::blue);  // too wide
    {
        QFile notes(folder.filePath("notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not a picture");
    }
    const auto pictures = FileFrameSource::readPictures(folder.path().toStdString());
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(pictures[1].pixelColor(0, 0), QColor(Qt::green));

    FileFrameSource source(folder.path().toStdString());
    std::mutex mutex;
    std::condition_variable seen;
    std::vector<QColor> colours;
    source.start(
        [&](QImage frame) {
            std::lock_guard lock(mutex);
            colours.push_back(frame.pixelColor(0, 0));
            seen.notify_all();
        },
        [](FrameSource::Error) { ADD_FAILURE() << "no error expected"; });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(seen.wait_for(lock, std::chrono::seconds(30), [&] { return colours.size() >= 3; }));
    }
    source.stop();
    EXPECT_EQ(colours[0], QColor(Qt::red));
    EXPECT_EQ(colours[1], QColor(Qt::green));
    EXPECT_EQ(colours[2], QColor(Qt::red)) << "round again";
}

TEST(FileFrameSource, AFolderWithoutPicturesIsAFailedCamera) {
    QTemporaryDir folder;
    FileFrameSource source(folder.path().toStdString());
    std::atomic<int> failures{0};
    source.start([](QImage) { ADD_FAILURE() << "no frame expected"; },
                 [&](FrameSource::Error e) {
                     if (e == FrameSource::Error::failed) ++failures;
                 });
    source.stop();
    EXPECT_EQ(failures.load(), 1);
}

}  // namespace
}  // namespace quenlock
