// The texts a window shows cut: its visible labels, check boxes, radio
// buttons and push buttons whose widgets, as far as their parents show them,
// are narrower or lower than their texts need, measured with the widgets'
// own fonts. The window must be shown (laid out).
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QWidget>

#include <string>
#include <vector>

namespace korvo::test {

// "<class> «text»: needs W×H, has W×H" per widget that cuts its text.
inline std::vector<std::string> CutTexts(const QWidget& window) {
    std::vector<std::string> cut;
    const auto check = [&cut](const QWidget& widget, const QString& text, QSize needed) {
        // What the parent shows of the widget.
        const QWidget* parent = widget.parentWidget();
        const QSize has = parent ? parent->rect().intersected(widget.geometry()).size() : widget.size();
        if (needed.width() <= has.width() && needed.height() <= has.height()) return;
        cut.push_back(std::string(widget.metaObject()->className()) + " «" + text.toStdString() + "»: needs " +
                      std::to_string(needed.width()) + "×" + std::to_string(needed.height()) + ", has " +
                      std::to_string(has.width()) + "×" + std::to_string(has.height()));
    };
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty() || label->textFormat() == Qt::RichText) continue;
        const int frame = label->width() - label->contentsRect().width() + 2 * label->margin();
        if (label->wordWrap()) {
            check(*label, label->text(), {0, label->heightForWidth(label->width())});
        } else {
            const QSize text = label->fontMetrics().size(Qt::TextShowMnemonic, label->text());
            check(*label, label->text(), text + QSize(frame, label->height() - label->contentsRect().height()));
        }
    }
    // Check boxes and radio buttons need their size hints exactly; a push
    // button its text and the style's margins (its hint has a least width).
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window) || button->text().isEmpty()) continue;
        if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button)) {
            check(*button, button->text(), button->sizeHint());
        } else if (qobject_cast<const QPushButton*>(button)) {
            const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                               button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
            const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
            check(*button, button->text(), {text.width() + 2 * margin, text.height()});
        }
    }
    return cut;
}

} // namespace korvo::test
