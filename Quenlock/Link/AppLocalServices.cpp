#include "Quenlock/Link/AppLocalServices.h"

#include <fstream>
#include <system_error>
#include <utility>

#ifdef QL_HAVE_CANBERRA
#include <canberra.h>
#endif

namespace quenlock {

namespace fs = std::filesystem;

Sound::~Sound() = default;
AudioBackend::~AudioBackend() = default;
OnBoardingService::~OnBoardingService() = default;

namespace {

class SilentAudio final : public AudioBackend {
public:
    std::shared_ptr<Sound> load(const fs::path &) override { return nullptr; }
};

// A file the backend may be given: a regular file that opens and starts as a RIFF WAVE.
bool isWaveFile(const fs::path &file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    char header[12] = {};
    if (!in.read(header, sizeof header)) return false;
    return std::string_view(header, 4) == "RIFF" && std::string_view(header + 8, 4) == "WAVE";
}

#ifdef QL_HAVE_CANBERRA
class CanberraAudio final : public AudioBackend, public std::enable_shared_from_this<CanberraAudio> {
public:
    CanberraAudio() {
        if (ca_context_create(&context_) != CA_SUCCESS) context_ = nullptr;
        if (context_) ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Quenlock", nullptr);
    }
    ~CanberraAudio() override {
        if (context_) ca_context_destroy(context_);
    }
    std::shared_ptr<Sound> load(const fs::path &file) override {
        if (!context_ || !isWaveFile(file)) return nullptr;
        // Preparing: the sound server keeps the sample; without one this fails and playing does nothing.
        ca_context_cache(context_, CA_PROP_EVENT_ID, file.stem().c_str(), CA_PROP_MEDIA_FILENAME, file.c_str(),
                         nullptr);
        return std::make_shared<CanberraSound>(shared_from_this(), file);
    }

private:
    class CanberraSound final : public Sound {
    public:
        CanberraSound(std::shared_ptr<CanberraAudio> audio, fs::path file)
            : audio_(std::move(audio)), file_(std::move(file)) {}
        void play() override {
            ca_context_play(audio_->context_, 0, CA_PROP_EVENT_ID, file_.stem().c_str(), CA_PROP_MEDIA_FILENAME,
                            file_.c_str(), nullptr);
        }

    private:
        std::shared_ptr<CanberraAudio> audio_;
        fs::path file_;
    };

    ca_context *context_ = nullptr;
};
#endif

}  // namespace

std::shared_ptr<AudioBackend> silentAudio() {
    return std::make_shared<SilentAudio>();
}

std::shared_ptr<AudioBackend> systemAudio() {
#ifdef QL_HAVE_CANBERRA
    static const std::shared_ptr<AudioBackend> shared = std::make_shared<CanberraAudio>();
    return shared;
#else
    return silentAudio();
#endif
}

fs::path AppAudioPlayer::defaultFolder() {
    std::error_code ec;
    const fs::path program = fs::canonical("/proc/self/exe", ec);
    return ec ? fs::path("sounds") : program.parent_path() / "sounds";
}

AppAudioPlayer::AppAudioPlayer(fs::path folder, std::shared_ptr<AudioBackend> backend)
    : state_(std::make_shared<State>()), queue_(hearthcore::SerialQueue::create("AppAudioPlayer")) {
    state_->folder = std::move(folder);
    state_->backend = backend ? std::move(backend) : silentAudio();
}

std::shared_ptr<Sound> AppAudioPlayer::State::loaded(const std::string &name) {
    if (auto found = cache.find(name); found != cache.end()) return found->second;
    // A sound is named by a plain file name; anything else names no sound.
    if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') return nullptr;
    auto sound = backend->load(folder / (name + kExtension));
    if (sound) cache.emplace(name, sound);
    return sound;
}

void AppAudioPlayer::preload(const std::string &name) {
    queue_->async([state = state_, name] { state->loaded(name); });
}

void AppAudioPlayer::play(const std::string &name) {
    queue_->async([state = state_, name] {
        if (auto sound = state->loaded(name)) sound->play();
    });
}

bool isOnBoarding(OnBoardingStatus status) {
    return status != OnBoardingStatus::unknown;
}

OnBoardingStatus OnBoardingServiceImpl::onBoardingStatus() const {
    return status_;
}

void OnBoardingServiceImpl::setOnBoardingStatus(OnBoardingStatus status) {
    status_ = status;
}

}  // namespace quenlock
