// The control's about box.
#include "mapcontrol/KorvoMapCtlControlAbouts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace korvo {

// Builds the whole dialog in its constructor, with the image on the left, the three texts stacked
// beside it and the button centred below. The widgets are children of the dialog, which deletes
// them, so the public pointers are valid only while it lives.
TKorvoMapCtlControlAbout::TKorvoMapCtlControlAbout(QWidget* parent)
    : QDialog(parent), CtlImage(new QLabel(this)), NameLabel(new QLabel("KorvoMapCtlControl", this)),
      CopyrightLabel(new QLabel(kMapCtlRightsNotice, this)),
      DescriptionLabel(new QLabel("Description", this)), OkButton(new QPushButton("OK", this)) {
    setWindowTitle("About");
    CtlImage->setFrameShape(QFrame::Panel);
    CtlImage->setFrameShadow(QFrame::Raised);
    CtlImage->setPixmap(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    // The inner layouts start without a parent and are taken over by addLayout; the one
    // constructed with this becomes the dialog's own.
    auto* const texts = new QVBoxLayout;
    texts->addWidget(NameLabel);
    texts->addWidget(CopyrightLabel);
    texts->addWidget(DescriptionLabel);
    auto* const top = new QHBoxLayout;
    top->addWidget(CtlImage, 0, Qt::AlignTop);
    top->addLayout(texts);
    auto* const layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(OkButton, 0, Qt::AlignCenter);
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace korvo
