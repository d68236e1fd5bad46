// Runs the map control's container KorvoMapCtlHost on a list of commands
// and returns its answers, one a line.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <string>
#include <vector>

namespace korvo::test {

using HostLines = std::vector<std::string>;

// How long one host session may run.
inline constexpr int kMapCtlHostDeadlineMs = 180000;

inline HostLines RunMapCtlHost(const std::string& program, const HostLines& commands,
                               const QStringList& arguments = {}) {
    std::string input;
    for (const std::string& command : commands)
        input += command + "\n";
    QProcess host;
    host.start(QString::fromStdString(program), arguments);
    EXPECT_TRUE(host.waitForStarted());
    host.write(input.data(), static_cast<qint64>(input.size()));
    host.closeWriteChannel();
    // A host that does not end is killed, and the test fails naming the step.
    if (!host.waitForFinished(kMapCtlHostDeadlineMs)) {
        ADD_FAILURE() << "step \"the map control's host ends\": it still ran after "
                      << kMapCtlHostDeadlineMs / 1000
                      << " s; its answers so far: " << host.readAllStandardOutput().toStdString();
        host.kill();
        host.waitForFinished();
    }
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    HostLines lines;
    for (const QByteArray& line : host.readAllStandardOutput().split('\n'))
        if (!line.isEmpty()) lines.push_back(line.toStdString());
    return lines;
}

} // namespace korvo::test
