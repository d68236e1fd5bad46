// The standard font dialog: a face from the list of the system's fonts, a
// style, a size in points, the effects (strikeout, underline and one of the
// sixteen standard text colours) and the character set, picked among those
// the face covers. The options of the choice decide what is listed and
// offered. Printers add no faces of their own here: the printing system
// prints with the fonts the screen has, so the list for screen and printers
// is the screen's. The Qt UI services run it. Main thread only.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "platform/UIServices.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace korvo {

struct TFontCharset {
    uint8_t Charset;
    std::string Name;
};
// The character sets a face covers, in the dialog's order: the Latin
// scripts (western, central European, Turkish, Baltic, Vietnamese), then
// Cyrillic, Greek, Hebrew, Arabic, Thai, the Asian sets and symbols.
std::vector<TFontCharset> FontCharsets(const std::string& family);
// The face the system draws for family: family itself when the system has
// it, else the face the font configuration puts in its place ("Arial" drawn
// as "Liberation Sans"); empty when family would only be drawn in the
// fallback face of every unknown name.
std::string FontSubstitute(const std::string& family);
// The name of a character set in the dialog.
std::string FontCharsetName(uint8_t charset);
// The faces the dialog lists for options (fdScalableOnly, fdTrueTypeOnly:
// outline fonts only), sorted; the same for both devices.
std::vector<std::string> FontDialogFamilies(uint32_t options, TFontDialogDevice device);

struct TFontDialogColor {
    uint32_t Color; // 0x00BBGGRR
    std::string Name;
};
// The sixteen colours of the effects.
const std::vector<TFontDialogColor>& FontDialogColors();

class TFontDialog : public QDialog {
public:
    // Starts from the choice: its face (or the face the system substitutes
    // for it), style, size, effects, colour (a system colour resolved; a
    // colour not among the sixteen is offered as "Другой") and character set.
    explicit TFontDialog(const TFontChoice& start, QWidget* parent = nullptr);

    // The font as the dialog shows it now; the pitch is the face's (2 fixed,
    // 1 variable); without the effects, underline, strikeout and colour stay
    // as they started.
    TFontChoice Choice() const;
    // With fdForceFontExist a face name that is not listed is refused with a
    // message; a size outside 1 .. 1638 points always is.
    void accept() override;

    QLineEdit* FaceEdit() const { return faceEdit_; }
    QListWidget* FaceList() const { return faceList_; }
    QListWidget* StyleList() const { return styleList_; }
    QComboBox* SizeBox() const { return sizeBox_; }
    QGroupBox* EffectsBox() const { return effectsBox_; }
    QCheckBox* StrikeOutBox() const { return strikeOutBox_; }
    QCheckBox* UnderlineBox() const { return underlineBox_; }
    QComboBox* ColorBox() const { return colorBox_; }
    QComboBox* CharsetBox() const { return charsetBox_; }

private:
    // The listed face whose name is the edit's text, ignoring case; empty when none.
    QString ListedFace() const;
    void FaceChanged();
    void FillCharsets(uint8_t wanted);
    void UpdateSample();

    TFontChoice start_;
    QLineEdit* faceEdit_;
    QListWidget* faceList_;
    QListWidget* styleList_;
    QComboBox* sizeBox_;
    QGroupBox* effectsBox_;
    QCheckBox* strikeOutBox_;
    QCheckBox* underlineBox_;
    QComboBox* colorBox_;
    QComboBox* charsetBox_;
    QLabel* sample_;
};

} // namespace korvo
