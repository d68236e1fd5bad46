// What the add-on interface tests play: a host over a database and a project
// view that the test owns (or none), an add-on's callback that records its
// calls, an add-on's contour whose walk fails with its own error texts, and
// contour helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "desktop/Q7AddonD.h"
#include "desktop/Q7AddonObjects.h"
#include "desktop/Q7AddonRecords.h"
#include "platform/Com.h"

namespace korvo::test {

// A host whose database and project view are those given; without them
// every use raises. The map window and its selection are the test's (nil by
// default).
class TTestAddonHost final : public TAddonHost {
public:
    TTestAddonHost() = default;
    TTestAddonHost(TGisDatabase& database, TProjectView& view) : database_(&database), view_(&view) {}

    TGisDatabase& Database() override {
        if (!database_) throw Exception("Нет базы данных");
        return *database_;
    }
    TProjectView& ProjectView() override {
        if (!view_) throw Exception("Нет проекта");
        return *view_;
    }
    TProjectMapWindow* MapWindow() override { return Window; }
    TSelectedObjectList* SelectedObjects() override { return Selection; }
    uint64_t MainWindowId() override { return MainWindow; }
    uint64_t ApplicationWindowId() override { return ApplicationWindow; }
    ComPtr<IUnknown> ApplicationIntf() override { return Application; }

    uint64_t MainWindow = 0x4000021;
    uint64_t ApplicationWindow = 0x7F00'0000'0031ull;
    ComPtr<IUnknown> Application;
    TProjectMapWindow* Window = nullptr;
    TSelectedObjectList* Selection = nullptr;

private:
    TGisDatabase* database_ = nullptr;
    TProjectView* view_ = nullptr;
};

// An add-on's progress callback: answers Answer to the call numbered
// StopAt (from 0), S_FALSE to the others, and records (code, value).
class TTestCallback final : public TInterfacedObject, public IQ7Callback {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT Invoke(int32_t code, int32_t value) override {
        Calls.emplace_back(code, value);
        return int(Calls.size()) - 1 == StopAt ? Answer : S_FALSE;
    }

    int StopAt = -1;
    HRESULT Answer = S_OK;
    std::vector<std::pair<int32_t, int32_t>> Calls;

protected:
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IQ7Callback>(this, iid, object) || TInterfacedObject::GetInterface(iid, object);
    }
};

// An add-on's contour whose walk fails after putting its own texts into the
// error-info object, as an add-on does.
class TFailingContour final : public TInterfacedObject, public IQ7Contour {
public:
    explicit TFailingContour(IQ7ErrorInfo* errors) : errors_(errors) {}

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT Clear() override { return E_NOTIMPL; }
    HRESULT GetFirst(TQ7ContourCommand*) override {
        errors_->SetError(MakeShortString<255>("Моё расширение"), MakeShortString<255>("Контур недоступен"));
        return E_FAIL;
    }
    HRESULT GetNext(TQ7ContourCommand*) override { return E_NOTIMPL; }
    HRESULT Add(const TQ7ContourCommand&) override { return E_NOTIMPL; }
    HRESULT Insert(int32_t, const TQ7ContourCommand&) override { return E_NOTIMPL; }
    HRESULT SetItem(int32_t, const TQ7ContourCommand&) override { return E_NOTIMPL; }
    HRESULT Delete(int32_t) override { return E_NOTIMPL; }
    HRESULT GetItem(int32_t, TQ7ContourCommand*) override { return E_NOTIMPL; }
    HRESULT GetCount(int32_t*) override { return E_NOTIMPL; }
    HRESULT Clone(IQ7Contour**) override { return E_NOTIMPL; }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IQ7Contour>(this, iid, object) || TInterfacedObject::GetInterface(iid, object);
    }

private:
    IQ7ErrorInfo* errors_;
};

inline TQ7ContourCommand AddonCommand(int32_t kind, double x = 0, double y = 0, double convexity = 0) {
    TQ7ContourCommand command{};
    command.Kind = kind;
    command.Point = {x, y};
    command.Convexity = convexity;
    return command;
}

// A new contour object with the closed rectangle.
inline ComPtr<IQ7ContourImp> AddonRect(double x1, double y1, double x2, double y2) {
    ComPtr<IQ7ContourImp> contour(new IQ7ContourImp);
    contour->Contour().AddRect({x1, y1, x2, y2}, true);
    return contour;
}

// The commands of a contour object, as the program reads them.
inline std::vector<ContoursAndComplex::TContourCommand> CommandsOf(IQ7Contour* contour) {
    const auto program = ContourFromAddon(contour);
    std::vector<ContoursAndComplex::TContourCommand> commands;
    for (int32_t i = 0; i < program->GetCommandCount(); ++i) commands.push_back(program->GetCommand(i));
    return commands;
}

} // namespace korvo::test
