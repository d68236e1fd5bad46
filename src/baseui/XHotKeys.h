// The hot-key field: a key sequence editor holding one key combination with a
// change event. Each combination typed replaces the previous one; OnChange
// fires whenever the held combination changes by typing or clearing (not
// when the program sets it).
#pragma once

#include <QKeySequence>
#include <QKeySequenceEdit>

#include "baseui/ControlEvents.h"

namespace korvo {

class TCustomXHotKey : public QKeySequenceEdit {
    Q_OBJECT
public:
    explicit TCustomXHotKey(QWidget* parent = nullptr);

    QKeySequence HotKey() const { return keySequence(); }
    void SetHotKey(const QKeySequence& hotKey);

    const TControlNotifyEvent& OnChange() const noexcept { return onChange_; }
    void SetOnChange(TControlNotifyEvent handler) { onChange_ = std::move(handler); }

protected:
    // Fires OnChange.
    virtual void Change();
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Keeps the last combination only, then announces a change.
    void SequenceEdited();

    QKeySequence announced_;
    // Set while the editor changes itself on our behalf.
    bool quiet_ = false;
    TControlNotifyEvent onChange_;
};

class TXHotKey : public TCustomXHotKey {
    Q_OBJECT
public:
    using TCustomXHotKey::TCustomXHotKey;
};

} // namespace korvo
