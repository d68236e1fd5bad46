// Recorders for the open database's tests: an event source that writes every
// event it is asked to raise as a line, and UI services that write the long
// operations they are asked to show.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "model/GisDatabases.h"
#include "platform/UIServices.h"
#include "support/CountedObject.h"

namespace korvo::test {

// "<event> <type> <ID> <L|R>" per event; the binding kept as given.
class TRecordingEventSource final : public TCounted<IKorvoEventSource> {
public:
    // Calls of all kinds land in this one vector in the order they arrive, so a test can compare
    // the whole sequence at once. Nothing in the class empties it.
    std::vector<std::string> Lines;
    // Kept as a bare pointer that is neither read through nor freed here, so its lifetime stays
    // with whoever set it.
    void* UserData = nullptr;
    TStoredObjectIntfCallback Callback;

    void SetUserData(void* userData) override { UserData = userData; }
    // The recorder keeps the callback without calling it. A later call replaces the one held
    // before.
    void SetStoredObjectCallback(TStoredObjectIntfCallback callback) override { Callback = std::move(callback); }

    // The ID is read from the object during the call, so the object must not be null. Type 2 with
    // ID 0001000000AA gives "WillCreate 2 0001000000AA", with no flag at the end.
    void FireSysObjectWillCreate(TKorvoSysObjectType type, TStoredObject* object) override {
        Note("WillCreate", type, object->ID());
    }
    void FireSysObjectCreateComplete(TKorvoSysObjectType type, TStoredObject* object, bool local) override {
        Note("CreateComplete", type, object->ID(), local);
    }
    void FireSysObjectWillUpdate(TKorvoSysObjectType type, TStoredObject* object) override {
        Note("WillUpdate", type, object->ID());
    }
    void FireSysObjectUpdateComplete(TKorvoSysObjectType type, TStoredObject* object, bool local) override {
        Note("UpdateComplete", type, object->ID(), local);
    }
    void FireSysObjectWillDelete(TKorvoSysObjectType type, TStoredObject* object) override {
        Note("WillDelete", type, object->ID());
    }
    // Completion of a delete is given the ID itself, so no object is touched here.
    void FireSysObjectDeleteComplete(TKorvoSysObjectType type, const std::string& id, bool local) override {
        Note("DeleteComplete", type, id, local);
    }
    // Map events have no type argument, so the ID follows the event name directly, as in
    // "MapCreateComplete 0001000000AA L".
    void FireMapObjectCreateComplete(const std::string& id, bool local) override {
        Lines.push_back("MapCreateComplete " + id + Flag(local));
    }
    void FireMapObjectWillUpdate(const std::string& id) override { Lines.push_back("MapWillUpdate " + id); }
    void FireMapObjectUpdateComplete(const std::string& id, bool local) override {
        Lines.push_back("MapUpdateComplete " + id + Flag(local));
    }
    void FireMapObjectWillDelete(const std::string& id) override { Lines.push_back("MapWillDelete " + id); }
    void FireMapObjectDeleteComplete(const std::string& id, bool local) override {
        Lines.push_back("MapDeleteComplete " + id + Flag(local));
    }
    // The first argument is dropped, so the line is the same whether or not a surface was passed.
    void FireDbProjectWillPaint(IDispatch*, const std::string& id) override { Lines.push_back("ProjectWillPaint " + id); }
    void FireDbProjectPaintComplete(IDispatch*, const std::string& id) override {
        Lines.push_back("ProjectPaintComplete " + id);
    }
    void FireDbMapWillPaint(IDispatch*, const std::string& id, bool visible) override {
        Lines.push_back("MapWillPaint " + id + Shown(visible));
    }
    void FireDbMapPaintComplete(IDispatch*, const std::string& id, bool visible) override {
        Lines.push_back("MapPaintComplete " + id + Shown(visible));
    }
    void FireDbLayerWillPaint(IDispatch*, const std::string& id, bool visible) override {
        Lines.push_back("LayerWillPaint " + id + Shown(visible));
    }
    void FireDbLayerPaintComplete(IDispatch*, const std::string& id, bool visible) override {
        Lines.push_back("LayerPaintComplete " + id + Shown(visible));
    }
    // Only the presence of a surface is written, not which one it is. A null pointer gives the
    // bare event name.
    void FireDbWillPaint(IDispatch* surface) override { Lines.push_back(surface ? "WillPaint surface" : "WillPaint"); }
    void FireDbPaintComplete(IDispatch* surface) override {
        Lines.push_back(surface ? "PaintComplete surface" : "PaintComplete");
    }
    void FireMapEditorsKeyDown(int32_t key, int32_t shift) override { Input("KeyDown", {key, shift}); }
    void FireMapEditorsKeyUp(int32_t key, int32_t shift) override { Input("KeyUp", {key, shift}); }
    void FireMapEditorsMouseDown(int32_t button, int32_t shift, int32_t x, int32_t y) override {
        Input("MouseDown", {button, shift, x, y});
    }
    // A move has no button, so its line holds three numbers where the button events hold four.
    void FireMapEditorsMouseMove(int32_t shift, int32_t x, int32_t y) override { Input("MouseMove", {shift, x, y}); }
    void FireMapEditorsMouseUp(int32_t button, int32_t shift, int32_t x, int32_t y) override {
        Input("MouseUp", {button, shift, x, y});
    }
    void FireMapEditorsPaint(IDispatch* surface) override { Lines.push_back(surface ? "EditorsPaint surface" : "EditorsPaint"); }
    void FireMapEditorsRepaintDragging(IDispatch* surface) override {
        Lines.push_back(surface ? "EditorsRepaintDragging surface" : "EditorsRepaintDragging");
    }
    void FireMapWindowViewChangeComplete() override { Lines.push_back("ViewChangeComplete"); }

private:
    // Values are written in the order given, each after one space and with its sign: MouseDown
    // with {1, 0, 15, -3} becomes "MouseDown 1 0 15 -3".
    void Input(const char* event, std::initializer_list<int32_t> values) {
        std::string line = event;
        for (const int32_t v : values) line += " " + std::to_string(v);
        Lines.push_back(line);
    }
    // The leading space belongs to the result, so callers append it straight after the ID.
    static std::string Flag(bool local) { return local ? " L" : " R"; }
    static std::string Shown(bool visible) { return visible ? " 1" : " 0"; }
    // The type is written as its number, so expected lines depend on the enumerator values.
    void Note(const char* event, TKorvoSysObjectType type, const std::string& id) {
        Lines.push_back(std::string(event) + " " + std::to_string(type) + " " + id);
    }
    // The fourth argument alone selects this overload. Giving it a default value would make the
    // three-argument calls ambiguous.
    void Note(const char* event, TKorvoSysObjectType type, const std::string& id, bool local) {
        Lines.push_back(std::string(event) + " " + std::to_string(type) + " " + id + Flag(local));
    }
};

// "long+", "text <text>", "long-" into a shared journal.
class TRecordingLongOperations final : public TUIServices {
public:
    // The journal is held by reference and must outlive this object. Sharing it lets other writers
    // add lines between these, which shows how operations and events interleave.
    explicit TRecordingLongOperations(std::vector<std::string>& journal) : journal_(journal) {}
    // Nested operations are not counted or merged: each begin and each end writes its own line, so
    // a test sees the nesting and any missing end.
    void BeginLongOperation(bool canTerminate) override {
        journal_.push_back(canTerminate ? "long+ terminable" : "long+");
    }
    void SetLongOperationText(const std::string& text) override { journal_.push_back("text " + text); }
    void EndLongOperation() override { journal_.push_back("long-"); }

private:
    std::vector<std::string>& journal_;
};

} // namespace korvo::test
