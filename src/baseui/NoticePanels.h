// Notices inside a window: a panel over the top of the window's contents
// holding one line of selectable text per notice, each closed by its own
// button. Shown without any window activation or focus change, so that a
// notice of what another user or the server did never takes the keyboard
// from a value being typed. Main thread only.
#pragma once

#include <QFrame>
#include <QString>

class QVBoxLayout;

namespace korvo {

class TNoticePanel final : public QFrame {
    Q_OBJECT
public:
    // The panel of window, made on first use (window is a top-level widget).
    static TNoticePanel& Of(QWidget& window);
    // Adds a notice at the bottom of the panel and shows the panel.
    void Add(const QString& text);
    // The notices' texts, oldest first.
    QStringList Texts() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TNoticePanel(QWidget& window);
    // Over the top of the window's contents, as wide as its text needs.
    void Place();

    QVBoxLayout* rows_ = nullptr;
};

} // namespace korvo
