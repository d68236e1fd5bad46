// The auto-completion object of an edit, in place of the shell's: Init hands
// it the edit and a string enumerator, whose strings it reads at once into a
// QCompleter on the edit (matching the typed start, letter case ignored).
// Options: ACO_AUTOSUGGEST shows the matching candidates in a list under the
// edit while typing (Up/Down choose, Enter takes one); without it the first
// candidate is appended to the typed text. ACO_UPDOWNKEYDROPSLIST lets Up and
// Down open the list. Disabled, the edit has no completion. The completer
// leaves the edit when this object goes; the edit is not owned and may go
// first. Main thread only.
#pragma once

#include <QCompleter>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QStringListModel>

#include <cstdint>

namespace korvo {

struct IEnumString;

constexpr uint32_t ACO_NONE = 0x00;
constexpr uint32_t ACO_AUTOSUGGEST = 0x01;
constexpr uint32_t ACO_AUTOAPPEND = 0x02;
constexpr uint32_t ACO_UPDOWNKEYDROPSLIST = 0x20;

class TShellAutoComplete final : public QObject {
    Q_OBJECT
public:
    TShellAutoComplete();
    ~TShellAutoComplete() override;

    // Binds the edit and takes the candidates of strings (from its start).
    void Init(QLineEdit* edit, IEnumString* strings);
    void Enable(bool enable);
    void SetOptions(uint32_t options);

    uint32_t Options() const noexcept { return options_; }
    bool Enabled() const noexcept { return enabled_; }
    QCompleter* Completer() const noexcept { return completer_; }
    QLineEdit* Edit() const { return edit_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Attach();
    void Detach();

    QPointer<QLineEdit> edit_;
    QStringListModel* candidates_;
    QCompleter* completer_;
    uint32_t options_ = ACO_AUTOAPPEND;
    bool enabled_ = true;
};

} // namespace korvo
