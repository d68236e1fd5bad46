// The default prompter over QMessageBox and the installed-prompter slot.
#include "baseui/Prompter.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <array>
#include <utility>
#include <vector>

#include "base/ProgConfigs.h"
#include "baseui/NoticePanels.h"

namespace korvo {

namespace {

struct ButtonOf {
    QMessageBox::StandardButton button;
    int id;
};

// The buttons of each box type, in the order MB_DEFBUTTONn counts them.
std::vector<ButtonOf> ButtonsOf(uint32_t type) {
    switch (type) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon IconOf(uint32_t icon) {
    switch (icon) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// A box whose text can be selected, and copied with Ctrl+C wherever the
// focus is in it: the selection, or else the whole text.
class TCopyableBox final : public QMessageBox {
public:
    TCopyableBox(uint32_t flags, const std::string& caption, const std::string& text, QWidget* owner)
        : QMessageBox(IconOf(flags & MB_ICONMASK), QString::fromStdString(caption), QString::fromStdString(text),
                      QMessageBox::NoButton, owner) {
        // Texts may come from a server or a file: never read as rich text.
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!event->matches(QKeySequence::Copy)) return QMessageBox::keyPressEvent(event);
        const auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        const QString selected = label ? label->selectedText() : QString();
        QGuiApplication::clipboard()->setText(selected.isEmpty() ? text() : selected);
    }
};

class TQtPrompter final : public TPrompter {
public:
    int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override {
        return MessageBoxOver(nullptr, text, caption, flags);
    }
    int MessageBoxOver(QWidget* owner, const std::string& text, const std::string& caption,
                       uint32_t flags) override {
        TCopyableBox box(flags, caption, text, owner ? owner : QApplication::activeWindow());
        const std::vector<ButtonOf> buttons = ButtonsOf(flags & MB_TYPEMASK);
        QMessageBox::StandardButtons all;
        for (const ButtonOf& b : buttons)
            all |= b.button;
        box.setStandardButtons(all);
        const size_t defaultIndex = (flags & MB_DEFMASK) >> 8;
        box.setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0].button);
        const int pressed = box.exec();
        for (const ButtonOf& b : buttons)
            if (b.button == pressed) return b.id;
        // Closed by Escape or the close box: the cancel (or the only) button.
        return buttons.size() == 2 && buttons[1].id == IDNO ? IDNO : buttons.back().id;
    }
    void NoticeOver(QWidget* owner, const std::string& text, const std::string& caption, uint32_t icon) override {
        // Inside the window: no window of its own, which the system would activate.
        if (QWidget* const window = owner ? owner : QApplication::activeWindow())
            return TNoticePanel::Of(*window).Add(QString::fromStdString(text));
        auto* box = new TCopyableBox(icon, caption, text, nullptr);
        box->setStandardButtons(QMessageBox::Ok);
        box->setWindowModality(Qt::NonModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->show();
    }
};

std::shared_ptr<TPrompter>& Installed() {
    static std::shared_ptr<TPrompter> installed;
    return installed;
}

} // namespace

int TPrompter::MessageBoxOver(QWidget*, const std::string& text, const std::string& caption, uint32_t flags) {
    return MessageBox(text, caption, flags);
}

void TPrompter::NoticeOver(QWidget* owner, const std::string& text, const std::string& caption, uint32_t icon) {
    MessageBoxOver(owner, text, caption, MB_OK | (icon & MB_ICONMASK));
}

TPrompter& Prompter() {
    if (Installed()) return *Installed();
    static TQtPrompter defaultPrompter;
    return defaultPrompter;
}

std::shared_ptr<TPrompter> SetPrompter(std::shared_ptr<TPrompter> prompter) {
    return std::exchange(Installed(), std::move(prompter));
}

int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
    // Held for the call, so that a prompter replaced meanwhile stays alive.
    const std::shared_ptr<TPrompter> held = Installed();
    return held ? held->MessageBox(text, caption, flags) : Prompter().MessageBox(text, caption, flags);
}

namespace {

// The window of widget and its title (none for nullptr).
std::pair<QWidget*, std::string> WindowAndTitle(QWidget* widget) {
    QWidget* const window = widget ? widget->window() : nullptr;
    return {window, window ? MessageTitleOf(*window) : std::string()};
}

constexpr const char* kMessageTitleProperty = "korvoMessageTitle";

} // namespace

int ShowMessageBoxOver(QWidget* widget, const std::string& text, uint32_t flags) {
    const auto [window, caption] = WindowAndTitle(widget);
    const std::shared_ptr<TPrompter> held = Installed();
    return (held ? *held : Prompter()).MessageBoxOver(window, text, caption, flags);
}

std::string MessageTitleOf(const QWidget& window) {
    const QVariant title = window.property(kMessageTitleProperty);
    return (title.isValid() ? title.toString() : window.windowTitle()).toStdString();
}

void SetMessageTitle(QWidget& window, const std::string& title) {
    window.setProperty(kMessageTitleProperty, QString::fromStdString(title));
}

void ShowNoticeOver(QWidget* widget, const std::string& text, uint32_t icon) {
    const auto [window, caption] = WindowAndTitle(widget);
    const std::shared_ptr<TPrompter> held = Installed();
    (held ? *held : Prompter()).NoticeOver(window, text, caption, icon);
}

void InstallConfigMessageBoxPrompter() {
    SetConfigMessageBoxHook([](const std::string& text, const std::string& caption) {
        ShowMessageBox(text, caption, MB_OK | MB_ICONERROR);
    });
}

} // namespace korvo
