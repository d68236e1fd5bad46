// A help viewer for tests: records every command it is given and answers
// "shown"; installed for a scope, the previous viewer restored after.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "baseui/FormUtils.h"
#include "baseui/HtmlHelps.h"

namespace korvo::test {

struct HelpCall {
    uint32_t command;
    std::string fileName;
    uint32_t popupId;
};

class RecordingHelpViewer final : public THelpViewer {
public:
    std::vector<HelpCall> calls;

    bool DisplayTopic(QWidget*, const std::string& fileName) override {
        calls.push_back({HH_DISPLAY_TOPIC, fileName, 0});
        return true;
    }
    bool DisplayTextPopup(QWidget*, const std::string& fileName, const THHPopup& popup) override {
        calls.push_back({HH_DISPLAY_TEXT_POPUP, fileName, popup.idString});
        return true;
    }
    void CloseAll() override { calls.push_back({HH_CLOSE_ALL, {}, 0}); }
    THHLastError LastError() const override { return {}; }
};

class ScopedHelpViewer {
public:
    ScopedHelpViewer() : viewer(std::make_shared<RecordingHelpViewer>()), previous_(SetHelpViewer(viewer)) {}
    ~ScopedHelpViewer() { SetHelpViewer(previous_); }
    ScopedHelpViewer(const ScopedHelpViewer&) = delete;
    ScopedHelpViewer& operator=(const ScopedHelpViewer&) = delete;

    std::shared_ptr<RecordingHelpViewer> viewer;

private:
    std::shared_ptr<THelpViewer> previous_;
};

// Shows window, presses F1 in it and expects the help's start page opened.
inline void ExpectF1OpensTheHelpsStartPage(QWidget& window) {
    const ScopedHelpViewer help;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F1);
    ASSERT_EQ(help.viewer->calls.size(), 1u);
    EXPECT_EQ(help.viewer->calls[0].command, HH_DISPLAY_TOPIC);
    EXPECT_EQ(help.viewer->calls[0].fileName, HelpFileName());
}

} // namespace korvo::test
