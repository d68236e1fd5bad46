// The editing topology tests' rig: nets over map objects kept in memory,
// contours written from point lists, command lists compared exactly, and a
// prompter that records what the user would have been shown.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "baseui/Prompter.h"
#include "editing/Topo.h"
#include "editing/TopoChanges.h"
#include "model/MapObjects.h"
#include "model/Shapes.h"
#include "model/Styles.h"

namespace korvo::topo_test {

using namespace korvo::Topo;
using Geomet::TDPoint;
namespace cc = ContoursAndComplex;
using TCommands = std::vector<cc::TContourCommand>;

// Turns point lists into contour commands and carries them through a net and back. Chain and Ring
// make the commands, Put wraps them in shapes and stores them in the memory source, and the net
// reads them from there when AddObject is called. WrittenContour then has the loaded contour write
// itself out again, and SameCommands compares that list with the expected one. The prompter
// classes stand apart from this path and catch messages while a scope lasts.
inline TCommands Chain(const std::vector<TDPoint>& points) {
    TCommands commands;
    for (size_t i = 0; i < points.size(); ++i)
        commands.push_back(i == 0 ? cc::MoveToCommand(points[i]) : cc::LineToCommand(points[i]));
    return commands;
}

// The start point is not repeated at the end: three points give a move, two lines and a close,
// four commands in all.
inline TCommands Ring(const std::vector<TDPoint>& points) {
    TCommands commands = Chain(points);
    commands.push_back(cc::CloseLineCommand());
    return commands;
}

inline TCommands CommandsOf(const cc::TContour& contour) {
    TCommands commands;
    for (int32_t i = 0; i < contour.GetCommandCount(); ++i) commands.push_back(contour.GetCommand(i));
    return commands;
}

inline std::string CommandsText(const TCommands& commands) {
    std::string text;
    for (const cc::TContourCommand& c : commands) {
        text += std::to_string(c.Kind);
        // to_string prints six decimals, so commands that differ by less fail the comparison and
        // still look alike in this text: 1.5 and 1.50000001 both read 1.500000.
        if (cc::IsPointCommand(c.Kind)) text += "(" + std::to_string(c.Point.X) + "," + std::to_string(c.Point.Y) + ")";
        if (c.Convexity != 0) text += "c" + std::to_string(c.Convexity);
        text += " ";
    }
    return text;
}

inline ::testing::AssertionResult SameCommands(const TCommands& actual, const TCommands& expected) {
    bool same = actual.size() == expected.size();
    for (size_t i = 0; same && i < actual.size(); ++i) same = cc::ContourCommandsEqual(actual[i], expected[i]);
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << CommandsText(actual) << "\nwanted " << CommandsText(expected);
}

inline ComPtr<TStyle> MakeTopoStyle(const std::string& name, uint16_t minPoints = 1, uint16_t maxPoints = 0) {
    ComPtr<TStyle> style(new TStyle(nullptr, "ST" + name));
    style->Name = name;
    style->ShapeOptions.MinPoints = minPoints;
    style->ShapeOptions.MaxPoints = maxPoints;
    return style;
}

// One command list becomes one shape, so several parts of a contour belong in one list. The caller
// owns the result.
inline std::unique_ptr<TShapeList> MakeShapes(const std::vector<TCommands>& contours, TStyle* style,
                                              TStoredObjectProvider* provider = nullptr) {
    auto shapes = std::make_unique<TShapeList>(provider);
    for (const TCommands& commands : contours) {
        auto shape = std::make_unique<TShape>(provider);
        for (const cc::TContourCommand& c : commands) shape->Contour().AddCommand(c);
        shape->SetStyle(style);
        shapes->Add(std::move(shape));
    }
    return shapes;
}

// The commands an object's contour writes back.
inline TCommands WrittenContour(const TTopoObject& object, int32_t index = 0) {
    TShape shape(nullptr);
    object.Contours().Get(index)->BuildShape(shape);
    return CommandsOf(shape.Contour());
}

// A net over objects kept in memory (layer "L1" unless told), with a style
// allowing any vertex count.
class TopoRig {
public:
    TopoRig() : style(MakeTopoStyle("Граница")) {
        auto memory = std::make_unique<TMemoryTopoSource>(nullptr);
        // Taken before the move, after which the net owns the source. The plain pointer is good
        // for as long as the net lives.
        source = memory.get();
        net = std::make_unique<TTopoNet>(std::move(memory));
        InitTopoChangesUnit();
    }

    void Put(const std::string& id, const std::vector<TCommands>& contours, TStyle* withStyle = nullptr,
             const std::string& layer = "L1") {
        // The shape list is a temporary that dies with this statement, so the source has to take
        // what it needs during the call.
        source->AddObject(id, layer, *MakeShapes(contours, withStyle ? withStyle : style.Get()));
    }
    // Links both ways, as the server keeps them.
    void Link(const std::string& a, const std::string& b) {
        // Neither id has to exist in the source, which lets a test link to an object that is
        // nowhere.
        source->Links[a].push_back(b);
        source->Links[b].push_back(a);
    }

    ComPtr<TStyle> style;
    TMemoryTopoSource* source = nullptr;
    std::unique_ptr<TTopoNet> net;
};

// Answers OK and keeps every text shown.
class TopoRecordingPrompter final : public TPrompter {
public:
    // Returns at once, so code that shows a message runs on without waiting for a user.
    int MessageBox(const std::string& text, const std::string&, uint32_t) override {
        Shown.push_back(text);
        return IDOK;
    }
    std::vector<std::string> Shown;
};

// Installs a recording prompter for a scope.
class TopoPrompterScope {
public:
    // prompter_ is declared before previous_ and so is made first, ready for SetPrompter to
    // install. The call returns the prompter it replaces, which the destructor puts back; nested
    // scopes must end in reverse order.
    TopoPrompterScope() : prompter_(std::make_shared<TopoRecordingPrompter>()), previous_(SetPrompter(prompter_)) {}
    ~TopoPrompterScope() { SetPrompter(previous_); }
    const std::vector<std::string>& Shown() const { return prompter_->Shown; }

private:
    std::shared_ptr<TopoRecordingPrompter> prompter_;
    std::shared_ptr<TPrompter> previous_;
};

} // namespace korvo::topo_test
