// The shared script editor settings.
#include "scripting/ScriptEditorSettings.h"

#include "editing/KorvoOptions.h"

namespace korvo {

namespace {

// Font style bits as stored: 1 bold, 2 italic, 4 underline, 8 strike-out.
constexpr int32_t kEditorFontBold = 1;
constexpr int32_t kEditorFontItalic = 2;
constexpr int32_t kEditorFontUnderline = 4;
constexpr int32_t kEditorFontStrikeOut = 8;

// Packs the four font flags into one number, the reverse of SetEditorFontStyle: a bold italic font
// gives 1 | 2 = 3.
int32_t EditorFontStyle(const QFont& font) {
    return (font.bold() ? kEditorFontBold : 0) | (font.italic() ? kEditorFontItalic : 0) |
           (font.underline() ? kEditorFontUnderline : 0) | (font.strikeOut() ? kEditorFontStrikeOut : 0);
}

// Sets all four attributes, not only those present in style, so a missing bit clears what the font
// had. Style 5 turns bold and underline on, and italic and strike-out off.
void SetEditorFontStyle(QFont& font, int32_t style) {
    font.setBold(style & kEditorFontBold);
    font.setItalic(style & kEditorFontItalic);
    font.setUnderline(style & kEditorFontUnderline);
    font.setStrikeOut(style & kEditorFontStrikeOut);
}

// Takes 0xRRGGBB apart from the high byte down: 0xFF9358 becomes red 255, green 147, blue 88.
QColor SchemeRgb(uint32_t rgb) {
    return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

// Right edge and tab width of every script editor.
constexpr int kScriptRightEdge = 120;
constexpr int kScriptTabWidth = 2;

} // namespace

TScriptEditColors ScriptSchemeColors(int32_t scheme) {
    struct TSchemeRow {
        uint32_t Background, Edge, Symbols, Keywords, Identifiers, Literals, Comments;
    };
    static constexpr TSchemeRow rows[] = {
        {0x333333, 0x454545, 0x808080, 0x808080, 0xC0C0C0, 0xFFFFFF, 0xFF9358},
        {0xFFFFFF, 0xD0D0D0, 0x7070B0, 0x7070B0, 0x333333, 0x8000FF, 0xCE6700},
    };
    // A stored number that names no scheme still picks the dark row, so the index stays within the
    // two rows.
    const TSchemeRow& row = rows[scheme == kScriptSchemeLight ? 1 : 0];
    return {SchemeRgb(row.Background), SchemeRgb(row.Edge),        SchemeRgb(row.Symbols),
            SchemeRgb(row.Keywords),   SchemeRgb(row.Identifiers), SchemeRgb(row.Literals),
            SchemeRgb(row.Comments)};
}

TScriptEditorSettings::TScriptEditorSettings() {
    const TKorvoOptions& options = KorvoOptions();
    font_.setFamily(QString::fromStdString(options.ScriptEditorFontName));
    // QFont takes only sizes above zero, so an option of 0 or less becomes 11 points.
    font_.setPointSize(options.ScriptEditorFontSize > 0 ? options.ScriptEditorFontSize : 11);
    SetEditorFontStyle(font_, options.ScriptEditorFontStyle);
    font_.setStyleHint(QFont::Monospace);
    charset_ = options.ScriptEditorFontCharset;
    scheme_ = options.ScriptEditorScheme;
}

TFontChoice TScriptEditorSettings::FontChoice() const {
    TFontChoice choice;
    choice.Name = font_.family().toStdString();
    choice.Size = font_.pointSize();
    choice.Style = static_cast<uint8_t>(EditorFontStyle(font_));
    choice.Charset = static_cast<uint8_t>(charset_);
    return choice;
}

void TScriptEditorSettings::SetFontChoice(const TFontChoice& choice) {
    // Works on a copy of the current font, so attributes the dialog's choice does not carry, such
    // as the monospace hint, are kept.
    QFont font = font_;
    font.setFamily(QString::fromStdString(choice.Name));
    // A choice without a positive size leaves the current size alone.
    if (choice.Size > 0) font.setPointSize(choice.Size);
    SetEditorFontStyle(font, choice.Style);
    // Must come before SetFont, which notifies the clients and saves: both then see the new
    // character set together with the new font.
    charset_ = choice.Charset;
    SetFont(font);
}

void TScriptEditorSettings::SetFont(const QFont& font) {
    font_ = font;
    notifyList_.Notify(*this);
    Save();
}

void TScriptEditorSettings::SetScheme(int32_t scheme) {
    if (scheme == scheme_) return;
    // Stored before the clients are told, because a client that calls ApplyTo from its
    // notification gets its colours from scheme_.
    scheme_ = scheme;
    notifyList_.Notify(*this);
    Save();
}

void TScriptEditorSettings::ApplyTo(TScriptEdit& editor) const {
    editor.setFont(font_);
    editor.setFrameShape(QFrame::NoFrame);
    editor.SetColors(ScriptSchemeColors(scheme_));
    editor.SetRightEdge(kScriptRightEdge);
    editor.SetTabWidth(kScriptTabWidth);
}

void TScriptEditorSettings::Save() {
    TKorvoOptions& options = KorvoOptions();
    options.ScriptEditorScheme = scheme_;
    options.ScriptEditorFontName = font_.family().toStdString();
    // QFont reports -1 for a font sized in pixels; the constructor turns such a stored value into
    // 11 points.
    options.ScriptEditorFontSize = font_.pointSize();
    options.ScriptEditorFontStyle = EditorFontStyle(font_);
    options.ScriptEditorFontCharset = charset_;
    options.SaveToConfig(nullptr);
}

TScriptEditorSettings& ScriptEditorSettings() {
    static TScriptEditorSettings settings;
    return settings;
}

} // namespace korvo
