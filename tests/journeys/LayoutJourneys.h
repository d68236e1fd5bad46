// What the journeys of print layouts share: the designer window the main
// window opened, a project layer with one object of each journey style, and
// the colours set in a PDF file's pages.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <string>

#include "journeys/JourneyFixture.h"
#include "layouts/FormDesigners.h"

namespace korvo::test {

class LayoutJourneyBase : public JourneyTest {
protected:
    // The designer window the main window opened, once it is shown.
    TFormDesignerForm* Designer() {
        TFormDesignerForm* found = nullptr;
        WaitFor("the layout designer opens", [&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* form = qobject_cast<TFormDesignerForm*>(window); form && form->isVisible()) found = form;
            return found != nullptr;
        });
        return found;
    }

    // Korvo started on the journey project's layer, a polygon, a line and a
    // point drawn in its styles (the polygon over 100..400, the line from
    // (600, 100) to (900, 400), the point at (700, 700)), creation ended.
    void DrawOneObjectOfEachStyle() {
        MakeScene();
        StartKorvo();
        OpenProjectAndLayer();
        DrawObject(kJourneyPolygonStyle, {{100, 100}, {400, 100}, {400, 400}, {100, 400}});
        DrawObject(kJourneyLineStyle, {{600, 100}, {900, 400}});
        DrawObject(kJourneyPointStyle, {{700, 700}});
        QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);
    }
};

// The content streams of a PDF file, inflated.
inline std::string PdfContents(const std::string& pdf) {
    std::string text;
    for (size_t at = pdf.find("stream\n"); at != std::string::npos; at = pdf.find("stream\n", at + 1)) {
        if (at >= 3 && pdf.compare(at - 3, 3, "end") == 0) continue;
        const size_t begin = at + 7, end = pdf.find("endstream", begin);
        if (end == std::string::npos) break;
        const QByteArray packed(pdf.data() + begin, qsizetype(end - begin));
        // qUncompress wants the expected size first; it grows past a short guess.
        QByteArray sized(4, '\0');
        sized[2] = char(0x40);
        const QByteArray plain = qUncompress(sized + packed);
        text.append(plain.isEmpty() ? packed.toStdString() : plain.toStdString());
        text.push_back('\n');
    }
    return text;
}

// Whether the contents set colour as a fill or stroke colour ("r g b rg",
// "RG", or "scn" and "SCN" in the page's RGB colour space).
inline bool HasColorOperator(const std::string& contents, uint32_t color) {
    const QColor c = ScreenColor(color);
    const QStringList tokens = QString::fromStdString(contents).split(QRegularExpression("\\s+"));
    for (qsizetype i = 3; i < tokens.size(); ++i) {
        if (tokens[i].compare("rg", Qt::CaseInsensitive) != 0 && tokens[i].compare("scn", Qt::CaseInsensitive) != 0)
            continue;
        const auto near = [](const QString& token, double value) {
            bool number = false;
            return std::abs(token.toDouble(&number) - value) < 0.5 / 255 && number;
        };
        if (near(tokens[i - 3], c.redF()) && near(tokens[i - 2], c.greenF()) && near(tokens[i - 1], c.blueF()))
            return true;
    }
    return false;
}

} // namespace korvo::test
