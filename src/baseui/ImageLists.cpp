// Image lists and the controls' bitmap resources (see the header).
#include "baseui/ImageLists.h"

#include <algorithm>

#include <mutex>

#include "platform/Exceptions.h"

// The resources are compiled into this static library; its initialiser must be
// called by name, or the linker leaves it out.
static void InitBaseUiBitmapResources() {
    Q_INIT_RESOURCE(BaseUiResources);
}

namespace korvo {

QImage LoadBitmapResource(const std::string& name) {
    static std::once_flag resourcesReady;
    std::call_once(resourcesReady, InitBaseUiBitmapResources);
    QImage image(":/bitmaps/" + QString::fromStdString(name));
    if (image.isNull()) throw EInvalidOperation("Resource " + name + " not found");
    return image;
}

int TImageList::AddMasked(const QImage& bitmap, QColor maskColor) {
    if (width_ <= 0 || height_ <= 0 || bitmap.width() < width_) return -1;
    const int first = Count();
    const QImage source = bitmap.convertToFormat(QImage::Format_ARGB32);
    const QRgb mask = maskColor.rgb() & 0xFFFFFFu;
    for (int left = 0; left + width_ <= source.width(); left += width_) {
        QImage picture(width_, height_, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        for (int y = 0; y < std::min(height_, source.height()); ++y)
            for (int x = 0; x < width_; ++x) {
                const QRgb pixel = source.pixel(left + x, y);
                if ((pixel & 0xFFFFFFu) != mask) picture.setPixel(x, y, pixel | 0xFF000000u);
            }
        images_.push_back(QPixmap::fromImage(picture));
    }
    return first;
}

QPixmap TImageList::Image(int index) const {
    if (index < 0 || index >= Count()) return {};
    return images_[index];
}

void TImageList::Draw(QPainter& painter, int x, int y, int index, bool enabled) const {
    if (index < 0 || index >= Count()) return;
    if (enabled) {
        painter.drawPixmap(x, y, images_[index]);
        return;
    }
    QImage grey = images_[index].toImage().convertToFormat(QImage::Format_ARGB32);
    for (int py = 0; py < grey.height(); ++py)
        for (int px = 0; px < grey.width(); ++px) {
            const QRgb pixel = grey.pixel(px, py);
            const int level = qGray(pixel);
            grey.setPixel(px, py, qRgba(level, level, level, qAlpha(pixel)));
        }
    painter.drawImage(x, y, grey);
}

} // namespace korvo
