// The animation control: plays the frames of a silent AVI clip
// (platform/AviClips.h) over and over while it is active, at the clip's frame
// time, each frame centred in the control. The control takes the frame size.
// With Transparent on (the default) the pixels of the colour of the first
// frame's top-left pixel let the parent's background show. Clips come from
// the program's resources by name (":/animations/<name>") or from bytes.
// Main thread only.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

#include "platform/AviClips.h"

namespace korvo {

class TAnimate : public QWidget {
    Q_OBJECT
public:
    explicit TAnimate(QWidget* parent = nullptr);

    // Opens the clip of the resource name; EAviError when there is none or
    // it cannot be played. The control stops and shows the first frame.
    void SetResName(const std::string& name);
    const std::string& ResName() const noexcept { return resName_; }
    // Opens a clip from its bytes, as SetResName.
    void Open(std::string_view bytes);

    // Plays from the current frame on, from the first again after the last.
    bool Active() const noexcept { return timer_.isActive(); }
    void SetActive(bool value);

    bool Transparent() const noexcept { return transparent_; }
    void SetTransparent(bool value);

    int FrameCount() const noexcept { return int(frames_.size()); }
    int FrameWidth() const noexcept { return frameSize_.width(); }
    int FrameHeight() const noexcept { return frameSize_.height(); }
    // The frame shown; 0 without a clip.
    int CurrentFrame() const noexcept { return current_; }
    // Shows frame index (kept inside the clip).
    void Seek(int index);
    // Shows the next frame, the first after the last (what each tick does).
    void Step();
    // The time one frame shows, in milliseconds (at least 1).
    int FrameInterval() const { return timer_.interval(); }
    // The picture of frame index as painted (transparent pixels cleared).
    const QImage& FrameImage(int index) const { return frames_.at(size_t(index)); }

    QSize sizeHint() const override { return frameSize_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void MakeFrameImages();

    std::string resName_;
    TAviClip clip_;
    std::vector<QImage> frames_;
    QSize frameSize_;
    int current_ = 0;
    bool transparent_ = true;
    QTimer timer_;
};

} // namespace korvo
