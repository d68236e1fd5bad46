// The Qt application the harnesses of the window layers need (fonts, images):
// one offscreen QGuiApplication for the whole run, made on first use.
#pragma once

#include <QGuiApplication>

#include <cstdlib>

namespace korvo::fuzz {

inline void EnsureQtApplication() {
    static QGuiApplication* const application = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("QT_FONT_DPI", "96", 0);
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)application;
}

} // namespace korvo::fuzz
