// The main of the Qt test programs: makes the QApplication (on the offscreen
// platform, at 96 dpi, without high-DPI scaling, unless the environment says
// otherwise) and the program's TApplication, then runs the GoogleTest cases on
// the main thread, where the windows live.
#include <gtest/gtest.h>

#include <QApplication>

#include "baseui/Application.h"

int main(int argc, char** argv) {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI")) qputenv("QT_FONT_DPI", "96");
    testing::InitGoogleTest(&argc, argv);
    // The web engine of the HTML window shares its contexts with the program's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qtApp(argc, argv);
    korvo::TApplication application;
    return RUN_ALL_TESTS();
}
