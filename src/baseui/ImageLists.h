// Image lists: pictures of one size cut from bitmap strips, with a mask
// colour made transparent, drawn by index. The controls' own bitmaps are Qt
// resources named like the bitmaps they stand for ("CHECKED", "DIALOG_ICONS").
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <string>
#include <vector>

namespace korvo {

// The bitmap resource name; raises EInvalidOperation when there is none.
QImage LoadBitmapResource(const std::string& name);

class TImageList {
public:
    explicit TImageList(int width = 16, int height = 16) : width_(width), height_(height) {}

    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }
    int Count() const noexcept { return static_cast<int>(images_.size()); }

    // Cuts bitmap into pictures of the list's width (a narrower rest is
    // dropped), maskColor transparent; returns the index of the first, -1
    // when none was added.
    int AddMasked(const QImage& bitmap, QColor maskColor);
    void Clear() { images_.clear(); }

    // The picture; a null pixmap for an index out of range.
    QPixmap Image(int index) const;
    // Draws picture index with its top-left corner at (x, y); nothing for an
    // index out of range. A disabled picture is drawn greyed.
    void Draw(QPainter& painter, int x, int y, int index, bool enabled = true) const;

private:
    int width_;
    int height_;
    std::vector<QPixmap> images_;
};

} // namespace korvo
