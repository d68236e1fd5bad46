// The offscreen Qt application a benchmark program paints with: made on first
// use and kept for the process's life.
#pragma once

#include <QCoreApplication>

#include <cstdlib>
#include <string>

namespace korvo::bench {

// TApp: QGuiApplication, or QApplication where the program shows widgets.
// name: the program's name, given the same on every call.
template <class TApp>
void EnsureOffscreenApplication(const char* name) {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static std::string program = name;
    static char* argv[] = {program.data(), nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static TApp app(argc, argv);
}

} // namespace korvo::bench
