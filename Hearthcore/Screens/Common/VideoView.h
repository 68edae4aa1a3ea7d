// A short mascot video played as a sequence of frames on the kit's clock: a clip is chosen by name from the
// video catalogue (with its "_dark" twin in the dark appearance) or handed over whole, and the view tells its
// delegate when playback has reached the end and, when asked, a chosen number of seconds before it. It never
// repeats a clip by itself: a delegate that wants a loop plays again when told the clip has finished.
//
// Main thread only; every notice comes from a main-queue timer on uiClock().
#pragma once

#include <QImage>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Style/AppearanceProvider.h"
#include "Hearthcore/Desktop/Views/QLView.h"

namespace hearthcore::screens {

struct VideoClip {
    QString name;
    std::vector<QImage> frames;
    double framesPerSecond = 12;
    double duration() const { return framesPerSecond > 0 ? static_cast<double>(frames.size()) / framesPerSecond : 0; }
};
using VideoClipPtr = std::shared_ptr<const VideoClip>;

// The clips the screens play, by name (the dark twin under the name followed by "_dark").
class VideoCatalogue {
public:
    static VideoCatalogue &shared();
    void add(VideoClip clip);
    VideoClipPtr clip(const QString &name) const;

private:
    std::map<QString, VideoClipPtr> clips_;
};

// Draws the generator's five strength clips and their dark twins into the shared catalogue, once.
void registerGeneratorVideos();

class VideoViewDelegate {
public:
    virtual ~VideoViewDelegate();
    virtual void playerItemDidFinish() = 0;
    virtual void playerItemWillFinish() {}
};

class VideoView : public desktop::QLView {
    Q_OBJECT

public:
    static constexpr double kObserverInterval = 0.05;

    // `appearance` may be null (always light); it must outlive the view.
    explicit VideoView(desktop::AppearanceProvider *appearance = nullptr, QWidget *parent = nullptr);
    ~VideoView() override;

    // Held weakly: the view never keeps its owner alive.
    void setDelegate(const std::shared_ptr<VideoViewDelegate> &delegate) { delegate_ = delegate; }
    std::shared_ptr<VideoViewDelegate> delegate() const { return delegate_.lock(); }

    bool supportsMultipleAppearances = true;

    const std::optional<QString> &videoFileName() const { return videoFileName_; }
    // Loads the named clip (or its dark twin) without playing; an unknown name keeps the current clip.
    void setVideoFileName(std::optional<QString> name);
    // Replaces the clip without playing.
    void setVideo(VideoClipPtr clip);

    void play();  // from the start; arms the near-end notice when one is asked for
    void stop();  // pauses and goes back to the start
    void pause();
    void resume();  // from where it is; arms nothing
    void skip();    // to the exact end, which gives the end notice
    void notifyPlayerWillFinishSecondsBeforeEnd(double seconds) { willEndDelta_ = seconds; }
    void handleAppearanceChanged();

    // The player's state.
    const VideoClipPtr &currentItem() const { return item_; }
    bool isPlaying() const { return playing_; }
    double currentTime() const;
    int currentFrameIndex() const;
    bool hasTimeObserver() const { return observer_ != nullptr; }

protected:
    void updateLayer() override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updatePlayerItem();
    void seek(double seconds);
    void startClock();
    void stopClock();
    void frameTick();
    void setupObserver();
    void removeObserver();
    void playerDidFinishPlaying();

    desktop::AppearanceProvider *appearance_;
    std::weak_ptr<VideoViewDelegate> delegate_;
    std::optional<QString> videoFileName_;
    std::optional<double> willEndDelta_;
    VideoClipPtr item_;
    bool playing_ = false;
    double position_ = 0;   // seconds into the clip when the clock last started or stopped
    double startedAt_ = 0;  // uiClock seconds when it started
    bool ended_ = false;
    int shownFrame_ = -1;
    std::unique_ptr<Timer> frameTimer_;
    std::unique_ptr<Timer> observer_;
    struct Anchor {
        VideoView *view;
    };
    std::shared_ptr<Anchor> anchor_;
    std::shared_ptr<Disposable> appearanceHandler_;
};

}  // namespace hearthcore::screens
