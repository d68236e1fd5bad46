// The default prompter over QMessageBox and the installed-prompter slot.
#include "baseui/Prompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <array>
#include <utility>
#include <vector>

#include "base/ProgConfigs.h"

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

class TQtPrompter final : public TPrompter {
public:
    int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override {
        return MessageBoxOver(nullptr, text, caption, flags);
    }
    int MessageBoxOver(QWidget* owner, const std::string& text, const std::string& caption,
                       uint32_t flags) override {
        QMessageBox box(IconOf(flags & MB_ICONMASK), QString::fromStdString(caption),
                        QString::fromStdString(text), QMessageBox::NoButton,
                        owner ? owner : QApplication::activeWindow());
        // Texts may come from a server or a file: never read as rich text.
        box.setTextFormat(Qt::PlainText);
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
};

std::shared_ptr<TPrompter>& Installed() {
    static std::shared_ptr<TPrompter> installed;
    return installed;
}

} // namespace

int TPrompter::MessageBoxOver(QWidget*, const std::string& text, const std::string& caption, uint32_t flags) {
    return MessageBox(text, caption, flags);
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

int ShowMessageBoxOver(QWidget* widget, const std::string& text, uint32_t flags) {
    QWidget* const window = widget ? widget->window() : nullptr;
    const std::string caption = window ? MessageTitleOf(*window) : std::string();
    const std::shared_ptr<TPrompter> held = Installed();
    return (held ? *held : Prompter()).MessageBoxOver(window, text, caption, flags);
}

namespace {
constexpr const char* kMessageTitleProperty = "korvoMessageTitle";
}

std::string MessageTitleOf(const QWidget& window) {
    const QVariant title = window.property(kMessageTitleProperty);
    return (title.isValid() ? title.toString() : window.windowTitle()).toStdString();
}

void SetMessageTitle(QWidget& window, const std::string& title) {
    window.setProperty(kMessageTitleProperty, QString::fromStdString(title));
}

void InstallConfigMessageBoxPrompter() {
    SetConfigMessageBoxHook([](const std::string& text, const std::string& caption) {
        ShowMessageBox(text, caption, MB_OK | MB_ICONERROR);
    });
}

} // namespace korvo
