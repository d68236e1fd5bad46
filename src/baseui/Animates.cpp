// The animation control (see the header). Invariant: frames_ holds one image
// per frame of clip_, made again when Transparent changes.
#include "baseui/Animates.h"

#include <QFile>
#include <QPainter>

#include <algorithm>

namespace korvo {

TAnimate::TAnimate(QWidget* parent) : QWidget(parent) {
    connect(&timer_, &QTimer::timeout, this, [this] { Step(); });
}

void TAnimate::SetResName(const std::string& name) {
    QFile resource(QStringLiteral(":/animations/") + QString::fromStdString(name));
    if (!resource.open(QIODevice::ReadOnly)) throw EAviError("AVI: no animation \"" + name + "\" among the resources");
    const QByteArray bytes = resource.readAll();
    Open(std::string_view(bytes.constData(), size_t(bytes.size())));
    resName_ = name;
}

void TAnimate::Open(std::string_view bytes) {
    TAviClip clip = ReadAviClip(bytes.data(), bytes.size());
    SetActive(false);
    resName_.clear();
    clip_ = std::move(clip);
    MakeFrameImages();
    frameSize_ = QSize(clip_.Width, clip_.Height);
    timer_.setInterval(std::max<int>(1, int(clip_.MicroSecPerFrame / 1000)));
    setFixedSize(frameSize_);
    current_ = 0;
    update();
}

void TAnimate::SetActive(bool value) {
    if (value == Active()) return;
    if (value && frames_.size() > 1)
        timer_.start();
    else
        timer_.stop();
}

void TAnimate::SetTransparent(bool value) {
    if (value == transparent_) return;
    transparent_ = value;
    MakeFrameImages();
    update();
}

void TAnimate::Seek(int index) {
    if (frames_.empty()) return;
    current_ = std::clamp(index, 0, FrameCount() - 1);
    update();
}

void TAnimate::Step() {
    if (frames_.empty()) return;
    current_ = (current_ + 1) % FrameCount();
    update();
}

void TAnimate::MakeFrameImages() {
    frames_.clear();
    if (clip_.Frames.empty()) return;
    const uint32_t background = clip_.Frames.front().front();
    for (const std::vector<uint32_t>& pixels : clip_.Frames) {
        QImage image(clip_.Width, clip_.Height, QImage::Format_ARGB32);
        for (int y = 0; y < clip_.Height; ++y) {
            const uint32_t* from = pixels.data() + size_t(y) * size_t(clip_.Width);
            auto* to = reinterpret_cast<uint32_t*>(image.scanLine(y));
            for (int x = 0; x < clip_.Width; ++x)
                to[x] = transparent_ && from[x] == background ? 0u : from[x];
        }
        frames_.push_back(std::move(image));
    }
}

void TAnimate::paintEvent(QPaintEvent*) {
    if (frames_.empty()) return;
    QPainter painter(this);
    const QImage& frame = frames_[size_t(current_)];
    painter.drawImage((width() - frame.width()) / 2, (height() - frame.height()) / 2, frame);
}

} // namespace korvo
