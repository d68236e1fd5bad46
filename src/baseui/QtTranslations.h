// Qt's own texts in Russian: the standard buttons, file, colour, font and
// input dialogs speak the program's language, and the default locale is
// Russian while it lives (dates of Qt's widgets, the file kinds of the file
// dialogs; the files' dates there are FileDialogs.h's). The translations come from
// Qt's translations folder (Debian's qt6-translations-l10n); a missing file
// leaves those texts in English and is not an error. The one standard
// caption they keep in Latin letters, "OK", becomes the program's "ОК". The application object
// holds one for the program's life.
#pragma once

#include <QLocale>
#include <QTranslator>

#include <memory>
#include <vector>

namespace korvo {

class TQtTranslations {
public:
    // Loads and installs every translation found.
    TQtTranslations();
    ~TQtTranslations();
    TQtTranslations(const TQtTranslations&) = delete;
    TQtTranslations& operator=(const TQtTranslations&) = delete;

private:
    QLocale previousLocale_;
    std::vector<std::unique_ptr<QTranslator>> translators_;
};

} // namespace korvo
