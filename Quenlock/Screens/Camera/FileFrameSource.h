// A camera that shows pictures from a folder in turn (PNG and JPEG, in the order of their names), ten a second,
// from a thread of its own, going round for as long as it runs and reading the folder again for each round. It stands
// in for the camera where there is none: tests and the app's end-to-end runs show it the codes they draw. At most
// kMaxPictures pictures of at most kMaxSide pixels a side are read; a folder without one that can be read is reported
// as failed.
#pragma once

#include <QImage>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "Hearthcore/Screens/Scan/CodeScanController.h"

namespace quenlock {

class FileFrameSource final : public hearthcore::screens::FrameSource {
public:
    static constexpr int kMaxPictures = 64;
    static constexpr int kMaxSide = 4096;
    static constexpr int kFramesPerSecond = 10;

    explicit FileFrameSource(std::filesystem::path folder);
    ~FileFrameSource() override;

    // The pictures of the folder as this source reads them.
    static std::vector<QImage> readPictures(const std::filesystem::path &folder);

    void start(FrameSink frames, ErrorSink error) override;
    void setCaptureRect(std::optional<QRect>) override {}
    void stop() override;

private:
    std::filesystem::path folder_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quenlock
