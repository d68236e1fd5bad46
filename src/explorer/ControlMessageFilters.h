// Two small helpers around one widget's events. TControlMessageFilter lets
// its owner see every event of one control before the control handles it
// (and swallow it) and see it again afterwards; it is a Qt event filter that
// runs the control's own handling itself between the two handlers. It lets
// go of the control when the control is destroyed and when it is given
// another control. TEditorHint uses such a filter to draw a grey prompt in
// an empty line edit that does not have the focus. Main thread only.
#pragma once

#include <QColor>
#include <QEvent>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace korvo {

class TControlMessageFilter final : public QObject {
    Q_OBJECT
public:
    // Sender, the event, Processed (starts false; a before-handler that sets
    // it keeps the event from the control).
    using THandler = std::function<void(TControlMessageFilter& sender, QEvent& event, bool& processed)>;

    explicit TControlMessageFilter(QObject* owner = nullptr);
    ~TControlMessageFilter() override;

    QWidget* Control() const { return control_.data(); }
    // Nothing for the current control; else the previous one gets its own
    // handling back and the new one (may be nullptr) is filtered.
    void SetControl(QWidget* value);

    THandler OnBeforeControlHandler;
    THandler OnAfterControlHandler;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> control_;  // null once the control is destroyed
    bool inControlHandler_ = false;
};

class TEditorHint final : public QObject {
    Q_OBJECT
public:
    explicit TEditorHint(QObject* owner = nullptr);

    // The filtered control when it is a line edit, else nullptr.
    QLineEdit* Edit() const;
    void SetEdit(QWidget* value);

    const QString& Hint() const { return hint_; }
    void SetHint(const QString& value);
    const QColor& HintColor() const { return hintColor_; }
    void SetHintColor(const QColor& value);

    TControlMessageFilter& Filter() { return filter_; }

    // The grey-text colour of the application palette.
    static QColor DefaultHintColor();

private:
    void PaintHint(QEvent& event);
    void RepaintEdit() const;

    TControlMessageFilter filter_;
    QString hint_;
    QColor hintColor_;
};

}  // namespace korvo
