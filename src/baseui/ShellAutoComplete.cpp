// The edit's auto-completion object over QCompleter (see the header).
// Invariant: the completer is set on the edit exactly while the object is
// enabled and bound to an edit that still exists.
#include "baseui/ShellAutoComplete.h"

#include <QAbstractItemView>
#include <QKeyEvent>

#include <array>
#include <string>

#include "platform/EnumStrings.h"

namespace korvo {

namespace {

// The candidates of strings from its start, read a batch at a time.
QStringList ReadAutoCompleteCandidates(IEnumString* strings) {
    QStringList result;
    if (!strings) return result;
    strings->Reset();
    std::array<std::u16string, 64> batch;
    for (;;) {
        uint32_t fetched = 0;
        const HRESULT hr = strings->Next(uint32_t(batch.size()), batch.data(), &fetched);
        if (Failed(hr)) break;
        for (uint32_t i = 0; i < fetched && i < batch.size(); ++i)
            result.append(QString::fromStdU16String(batch[i]));
        if (hr != S_OK || fetched == 0) break;
    }
    return result;
}

} // namespace

TShellAutoComplete::TShellAutoComplete()
    : candidates_(new QStringListModel(this)), completer_(new QCompleter(candidates_, this)) {
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setCompletionMode(QCompleter::InlineCompletion);
}

TShellAutoComplete::~TShellAutoComplete() {
    Detach();
}

void TShellAutoComplete::Init(QLineEdit* edit, IEnumString* strings) {
    Detach();
    edit_ = edit;
    candidates_->setStringList(ReadAutoCompleteCandidates(strings));
    Attach();
}

void TShellAutoComplete::Enable(bool enable) {
    if (enable == enabled_) return;
    enabled_ = enable;
    if (enable)
        Attach();
    else
        Detach();
}

void TShellAutoComplete::SetOptions(uint32_t options) {
    options_ = options;
    completer_->setCompletionMode((options & ACO_AUTOSUGGEST) ? QCompleter::PopupCompletion
                                                              : QCompleter::InlineCompletion);
}

void TShellAutoComplete::Attach() {
    if (!edit_ || !enabled_) return;
    edit_->setCompleter(completer_);
    edit_->installEventFilter(this);
}

void TShellAutoComplete::Detach() {
    if (!edit_) return;
    edit_->removeEventFilter(this);
    if (edit_->completer() == completer_) edit_->setCompleter(nullptr);
}

bool TShellAutoComplete::eventFilter(QObject* watched, QEvent* event) {
    // Up or Down in the edit with the list closed opens it. The event type
    // comes first: a dying edit still passes its last events through here.
    if (event->type() == QEvent::KeyPress && watched == edit_ && (options_ & ACO_UPDOWNKEYDROPSLIST) &&
        completer_->completionMode() == QCompleter::PopupCompletion && !completer_->popup()->isVisible()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            completer_->setCompletionPrefix(edit_->text());
            if (completer_->completionCount() > 0) {
                completer_->complete();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace korvo
