// A 16 × 16 control showing one of the seven pictures of the "DIALOG_ICONS"
// strip (fuchsia transparent). Its size is fixed.
#pragma once

#include <QWidget>

#include "baseui/ImageLists.h"

namespace korvo {

// The index of the picture in the strip.
enum TDialogIconType { diToDo = 0, diAttention = 1, diInformation = 2, diDone = 3, di1 = 4, di2 = 5, di3 = 6 };

class TDialogIcon : public QWidget {
    Q_OBJECT
public:
    explicit TDialogIcon(QWidget* parent = nullptr);

    TDialogIconType Icon() const noexcept { return icon_; }
    // Repaints when changed.
    void SetIcon(TDialogIconType icon);
    const TImageList& Images() const noexcept { return images_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TImageList images_;
    TDialogIconType icon_ = diToDo;
};

} // namespace korvo
