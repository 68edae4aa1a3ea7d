#include "Quenlock/Screens/Camera/FileFrameSource.h"

#include <QImageReader>
#include <algorithm>
#include <chrono>

namespace quenlock {

FileFrameSource::FileFrameSource(std::filesystem::path folder) : folder_(std::move(folder)) {}

FileFrameSource::~FileFrameSource() {
    stop();
}

std::vector<QImage> FileFrameSource::readPictures(const std::filesystem::path &folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto extension = it->path().extension().string();
        if (extension == ".png" || extension == ".jpg" || extension == ".jpeg") files.push_back(it->path());
        if (files.size() > static_cast<std::size_t>(kMaxPictures) * 4) break;
    }
    std::sort(files.begin(), files.end());
    std::vector<QImage> pictures;
    for (const auto &file : files) {
        if (pictures.size() >= static_cast<std::size_t>(kMaxPictures)) break;
        QImageReader reader(QString::fromStdString(file.string()));
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide) continue;
        QImage picture = reader.read();
        if (!picture.isNull()) pictures.push_back(std::move(picture));
    }
    return pictures;
}

void FileFrameSource::start(FrameSink frames, ErrorSink error) {
    stop();
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this, frames = std::move(frames), error = std::move(error)] {
        std::vector<QImage> pictures = readPictures(folder_);
        if (pictures.empty()) {
            error(Error::failed);
            return;
        }
        std::unique_lock lock(mutex_);
        for (std::size_t n = 0; !stopping_; ++n) {
            if (n == pictures.size()) {
                // Round again, with the folder as it is now.
                lock.unlock();
                auto again = readPictures(folder_);
                lock.lock();
                if (!again.empty()) pictures = std::move(again);
                n = 0;
            }
            const QImage picture = pictures[n];
            lock.unlock();
            frames(picture);
            lock.lock();
            wake_.wait_for(lock, std::chrono::milliseconds(1000 / kFramesPerSecond), [this] { return stopping_; });
        }
    });
}

void FileFrameSource::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

}  // namespace quenlock
