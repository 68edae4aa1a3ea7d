// The app's own small services, which send nothing to the helper: the short sound effects, and the onboarding
// state of the account screens.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "Hearthcore/Core/Foundation/Queue.h"

namespace quenlock {

// A sound ready to play.
class Sound {
public:
    virtual ~Sound();
    // Starts playing and returns; a sound still playing is handled as the backend handles it.
    virtual void play() = 0;
};

// What plays the sounds.
class AudioBackend {
public:
    virtual ~AudioBackend();
    // The sound in `file`, prepared; nothing when it cannot be read.
    virtual std::shared_ptr<Sound> load(const std::filesystem::path &file) = 0;
};

// Loads nothing, so nothing plays.
std::shared_ptr<AudioBackend> silentAudio();
// The desktop's event sounds (libcanberra) where the build has them, else silence. Without a sound server the
// sounds load and playing them does nothing.
std::shared_ptr<AudioBackend> systemAudio();

// Plays the app's sounds, "<name>.wav" files of one folder, by name. Loading and playing happen on a queue of
// the player's own, one step at a time in the order asked, so callers never wait; a loaded sound is kept for the
// life of the player, and a name that failed to load is tried again the next time. Nothing is reported.
class AppAudioPlayer {
public:
    static constexpr const char *kChomp = "quen-chomp";
    static constexpr const char *kRawr = "quen-rawr";
    static constexpr const char *kExtension = ".wav";

    // The sounds folder beside the app's program.
    static std::filesystem::path defaultFolder();

    explicit AppAudioPlayer(std::filesystem::path folder = defaultFolder(),
                            std::shared_ptr<AudioBackend> backend = systemAudio());
    AppAudioPlayer(const AppAudioPlayer &) = delete;
    AppAudioPlayer &operator=(const AppAudioPlayer &) = delete;

    // Schedules the loading of the sound and returns.
    void preload(const std::string &name);
    // Schedules its playing (loading it first when needed) and returns.
    void play(const std::string &name);

private:
    struct State {
        std::filesystem::path folder;
        std::shared_ptr<AudioBackend> backend;
        std::map<std::string, std::shared_ptr<Sound>> cache;  // used on the queue only
        std::shared_ptr<Sound> loaded(const std::string &name);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<hearthcore::SerialQueue> queue_;
};

enum class OnBoardingStatus { unknown, creatingAccount, login };
// True while an account is being made or logged into.
bool isOnBoarding(OnBoardingStatus status);

// Where the account screens keep whether the user is onboarding, on the main thread. In memory only: it starts
// as unknown.
class OnBoardingService {
public:
    virtual ~OnBoardingService();
    virtual OnBoardingStatus onBoardingStatus() const = 0;
    virtual void setOnBoardingStatus(OnBoardingStatus status) = 0;
    bool isOnBoarding() const { return quenlock::isOnBoarding(onBoardingStatus()); }
};

class OnBoardingServiceImpl final : public OnBoardingService {
public:
    OnBoardingStatus onBoardingStatus() const override;
    void setOnBoardingStatus(OnBoardingStatus status) override;

private:
    OnBoardingStatus status_ = OnBoardingStatus::unknown;
};

}  // namespace quenlock
