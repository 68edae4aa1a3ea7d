#include "Quenlock/Screens/Camera/V4L2FrameSource.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Hearthcore/Core/Foundation/Log.h"

namespace quenlock {

namespace {

constexpr int kBuffers = 4;
constexpr int kMaxDevices = 64;

int xioctl(int fd, unsigned long request, void *argument) {
    int r;
    do {
        r = ::ioctl(fd, request, argument);
    } while (r == -1 && errno == EINTR);
    return r;
}

bool streamsVideo(int fd, v4l2_capability &caps) {
    std::memset(&caps, 0, sizeof caps);
    if (xioctl(fd, VIDIOC_QUERYCAP, &caps) == -1) return false;
    const std::uint32_t features = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    return (features & V4L2_CAP_VIDEO_CAPTURE) && (features & V4L2_CAP_STREAMING);
}

struct Mapped {
    void *start = MAP_FAILED;
    std::size_t length = 0;
};

}  // namespace

std::vector<CameraDevice> availableCameras(const std::filesystem::path &folder) {
    std::vector<CameraDevice> cameras;
    for (int i = 0; i < kMaxDevices; ++i) {
        const std::string path = (folder / ("video" + std::to_string(i))).string();
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd == -1) continue;
        v4l2_capability caps;
        if (streamsVideo(fd, caps)) {
            const auto *card = reinterpret_cast<const char *>(caps.card);
            cameras.push_back({path, QString::fromUtf8(card, static_cast<qsizetype>(strnlen(card, sizeof caps.card)))});
        }
        ::close(fd);
    }
    return cameras;
}

CameraAccess cameraAccess(const std::filesystem::path &folder) {
    if (!availableCameras(folder).empty()) return CameraAccess::authorised;
    for (int i = 0; i < kMaxDevices; ++i) {
        const std::string path = (folder / ("video" + std::to_string(i))).string();
        if (::access(path.c_str(), F_OK) != 0) continue;
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd != -1) {
            ::close(fd);
            continue;
        }
        if (errno == EACCES || errno == EPERM) return CameraAccess::denied;
    }
    return CameraAccess::noCamera;
}

QImage greyFromYuyv(std::span<const std::uint8_t> bytes, int width, int height, int bytesPerLine) {
    if (width <= 0 || height <= 0 || bytesPerLine < width * 2) return {};
    if (bytes.size() < static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(height)) return {};
    QImage grey(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *in = bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bytesPerLine);
        std::uint8_t *out = grey.scanLine(y);
        for (int x = 0; x < width; ++x) out[x] = in[x * 2];  // Y0 U Y1 V: every other byte is a brightness
    }
    return grey;
}

V4L2FrameSource::V4L2FrameSource(std::string devicePath) : path_(std::move(devicePath)) {}

V4L2FrameSource::~V4L2FrameSource() {
    stop();
}

void V4L2FrameSource::start(FrameSink frames, ErrorSink error) {
    stop();
    stopping_ = false;
    reader_ = std::thread([this, frames = std::move(frames), error = std::move(error)] { run(frames, error); });
}

void V4L2FrameSource::stop() {
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
}

void V4L2FrameSource::run(FrameSink frames, ErrorSink error) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) {
        const int why = errno;
        QL_LOG_ERROR("The camera {} could not be opened: {}", path_, std::strerror(why));
        if (error) error(why == EACCES || why == EPERM ? Error::permissionDenied : Error::failed);
        return;
    }
    std::vector<Mapped> buffers;
    bool streaming = false;
    auto finish = [&](bool failed, const char *what) {
        if (failed) QL_LOG_ERROR("The camera {} failed: {} ({})", path_, what, std::strerror(errno));
        if (streaming) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd, VIDIOC_STREAMOFF, &type);
        }
        for (const auto &b : buffers)
            if (b.start != MAP_FAILED) ::munmap(b.start, b.length);
        ::close(fd);
        if (failed && error && !stopping_) error(Error::failed);
    };

    v4l2_capability caps;
    if (!streamsVideo(fd, caps)) return finish(true, "not a streaming capture device");
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = kWidth;
    format.fmt.pix.height = kHeight;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(fd, VIDIOC_S_FMT, &format) == -1) return finish(true, "no frame format");
    if (format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV) return finish(true, "no YUYV frames");
    const int width = static_cast<int>(format.fmt.pix.width);
    const int height = static_cast<int>(format.fmt.pix.height);
    const int bytesPerLine = std::max(static_cast<int>(format.fmt.pix.bytesperline), width * 2);
    // A driver's answer is bounded like any other input: no frame larger than a 4K picture.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return finish(true, "an unusable frame size");

    v4l2_requestbuffers request{};
    request.count = kBuffers;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd, VIDIOC_REQBUFS, &request) == -1 || request.count < 2) return finish(true, "no buffers");
    for (std::uint32_t i = 0; i < request.count && i < 16; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (xioctl(fd, VIDIOC_QUERYBUF, &buffer) == -1) return finish(true, "a buffer not described");
        Mapped mapped;
        mapped.length = buffer.length;
        mapped.start = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
        if (mapped.start == MAP_FAILED) return finish(true, "a buffer not mapped");
        buffers.push_back(mapped);
        if (xioctl(fd, VIDIOC_QBUF, &buffer) == -1) return finish(true, "a buffer not queued");
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd, VIDIOC_STREAMON, &type) == -1) return finish(true, "no stream");
    streaming = true;

    int waited = 0;
    while (!stopping_) {
        pollfd ready{fd, POLLIN, 0};
        const int r = ::poll(&ready, 1, 100);
        if (r == -1 && errno == EINTR) continue;
        if (r == -1 || (ready.revents & (POLLERR | POLLHUP))) return finish(true, "the device went away");
        if (r == 0) {
            waited += 100;
            if (waited >= kStallMilliseconds) return finish(true, "no frame came");
            continue;
        }
        waited = 0;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd, VIDIOC_DQBUF, &buffer) == -1) {
            if (errno == EAGAIN) continue;
            return finish(true, "a frame not taken");
        }
        if (buffer.index < buffers.size()) {
            const Mapped &mapped = buffers[buffer.index];
            const std::size_t used = std::min<std::size_t>(buffer.bytesused, mapped.length);
            QImage grey =
                greyFromYuyv({static_cast<const std::uint8_t *>(mapped.start), used}, width, height, bytesPerLine);
            if (!grey.isNull() && frames && !stopping_) frames(std::move(grey));
        }
        if (xioctl(fd, VIDIOC_QBUF, &buffer) == -1) return finish(true, "a buffer not queued again");
    }
    finish(false, "");
}

}  // namespace quenlock
