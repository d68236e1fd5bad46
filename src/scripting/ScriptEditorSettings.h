// The settings shared by every script editor: the font and the colour scheme
// (0 dark, 1 light), read from and saved into the program options
// ("scripting-ide" below "options"). A change of either notifies the
// clients, which re-apply the scheme to their editors. Main thread only.
#pragma once

#include <QFont>

#include <cstdint>
#include <functional>

#include "base/AClasses.h"
#include "baseui/ScriptEdits.h"
#include "platform/UIServices.h"

namespace korvo {

class TScriptEditorSettings;

constexpr int32_t kScriptSchemeDark = 0;
constexpr int32_t kScriptSchemeLight = 1;

// The colours of scheme (the dark one for any number but 1).
TScriptEditColors ScriptSchemeColors(int32_t scheme);

class TScriptEditorSettingsNotifyClient : public TNotifyClient {
public:
    explicit TScriptEditorSettingsNotifyClient(std::function<void(TScriptEditorSettings&)> onNotify)
        : TNotifyClient(false), onNotify_(std::move(onNotify)) {}
    void Notify(TScriptEditorSettings& settings) {
        if (onNotify_) onNotify_(settings);
    }

private:
    std::function<void(TScriptEditorSettings&)> onNotify_;
};

class TScriptEditorSettingsNotifyList : public TNotifyList {
public:
    void AddClient(TScriptEditorSettingsNotifyClient* client) { TNotifyList::AddClient(client); }
    void Notify(TScriptEditorSettings& settings) {
        NotifyEach<TScriptEditorSettingsNotifyClient>(
            [&](TScriptEditorSettingsNotifyClient& client) { client.Notify(settings); });
    }
};

class TScriptEditorSettings {
public:
    // Takes the font and scheme from the program options.
    TScriptEditorSettings();
    TScriptEditorSettings(const TScriptEditorSettings&) = delete;
    TScriptEditorSettings& operator=(const TScriptEditorSettings&) = delete;

    const QFont& Font() const noexcept { return font_; }
    // The character set kept with the font (204 by default).
    int32_t FontCharset() const noexcept { return charset_; }
    int32_t Scheme() const noexcept { return scheme_; }
    TScriptEditorSettingsNotifyList& NotifyList() noexcept { return notifyList_; }

    // Copies font, notifies and saves the options.
    void SetFont(const QFont& font);
    // The font as the font dialog shows it, and the dialog's choice taken
    // back (name, size, style bits and character set).
    TFontChoice FontChoice() const;
    void SetFontChoice(const TFontChoice& choice);
    // Nothing when unchanged; else stores, notifies and saves the options.
    void SetScheme(int32_t scheme);

    // The scheme, the font, the right edge at 120 and tabs of 2 on editor.
    void ApplyTo(TScriptEdit& editor) const;

private:
    void Save();

    QFont font_;
    int32_t charset_ = 204;
    int32_t scheme_ = kScriptSchemeDark;
    TScriptEditorSettingsNotifyList notifyList_;
};

// The program's one instance, made on first use.
TScriptEditorSettings& ScriptEditorSettings();

} // namespace korvo
