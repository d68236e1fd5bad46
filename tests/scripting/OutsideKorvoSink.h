// An outside client's subscriber of the program's event source for the
// scripting tests: answers four of the sink interfaces and writes a line per
// event into a shared journal.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "scripting/KorvoEvents.h"

namespace korvo::test {

// Fails the events whose line starts with FailOn; stops answering the sink
// interfaces when AnswersSinks is cleared.
class TOutsideKorvoSink final : public TInterfacedObject,
                                public IKorvoApplicationSink,
                                public IKorvoDbPaintSink,
                                public IKorvoDbSysObjectsSink,
                                public IKorvoMapEditorsSink {
public:
    // The journal is held by reference, so it must outlive the sink. Sinks given the same vector
    // append in the order they are called, which lets a test check the order between them.
    explicit TOutsideKorvoSink(std::vector<std::string>& journal) : journal_(journal) {}
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, const std::string*, uint32_t, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, const IID&, LCID, uint16_t, DISPPARAMS*, Variant*, EXCEPINFO*,
                   uint32_t*) override {
        // A late-bound call ends here with an error and leaves no line, so a line in the journal
        // means the typed method was called.
        return DISP_E_MEMBERNOTFOUND;
    }

    HRESULT OpenDbComplete() override { return Note("OpenDbComplete"); }
    HRESULT DbWillClose() override { return Note("DbWillClose"); }
    HRESULT OpenProjectComplete() override { return Note("OpenProjectComplete"); }
    HRESULT ProjectWillClose() override { return Note("ProjectWillClose"); }
    HRESULT LayerActivateComplete() override { return Note("LayerActivateComplete"); }
    HRESULT SelectionChangeComplete() override { return Note("SelectionChangeComplete"); }
    HRESULT StateChangeComplete() override { return Note("StateChangeComplete"); }

    HRESULT WillPaint(IDispatch*) override { return Note("WillPaint"); }
    HRESULT PaintComplete(IDispatch*) override { return Note("PaintComplete"); }
    HRESULT ProjectWillPaint(IDispatch*, const std::string& id) override {
        return Note("ProjectWillPaint " + id);
    }
    HRESULT ProjectPaintComplete(IDispatch*, const std::string& id) override {
        return Note("ProjectPaintComplete " + id);
    }
    // The flag is written as a number: id "m1" with v equal to 1 gives "MapWillPaint m1 1".
    HRESULT MapWillPaint(IDispatch*, const std::string& id, TKorvoBool v) override {
        return Note("MapWillPaint " + id + " " + std::to_string(v));
    }
    HRESULT MapPaintComplete(IDispatch*, const std::string& id, TKorvoBool v) override {
        return Note("MapPaintComplete " + id + " " + std::to_string(v));
    }
    HRESULT LayerWillPaint(IDispatch*, const std::string& id, TKorvoBool v) override {
        return Note("LayerWillPaint " + id + " " + std::to_string(v));
    }
    HRESULT LayerPaintComplete(IDispatch*, const std::string& id, TKorvoBool v) override {
        return Note("LayerPaintComplete " + id + " " + std::to_string(v));
    }

    HRESULT WillCreate(int32_t type, IDispatch* object) override {
        return Object("WillCreate", type, object);
    }
    HRESULT CreateComplete(int32_t type, IDispatch* object, TKorvoBool my) override {
        return Object("CreateComplete", type, object, my);
    }
    HRESULT WillUpdate(int32_t type, IDispatch* object) override {
        return Object("WillUpdate", type, object);
    }
    HRESULT UpdateComplete(int32_t type, IDispatch* object, TKorvoBool my) override {
        return Object("UpdateComplete", type, object, my);
    }
    HRESULT WillDelete(int32_t type, IDispatch* object) override {
        return Object("WillDelete", type, object);
    }
    // The event carries an id in place of an object, so it bypasses Object: LastObject keeps its
    // earlier value, and my is written even when it is 1, as in "DeleteComplete 3 k 1".
    HRESULT DeleteComplete(int32_t type, const std::string& id, TKorvoBool my) override {
        return Note("DeleteComplete " + std::to_string(type) + " " + id + " " + std::to_string(my));
    }

    HRESULT Paint(IDispatch*) override { return Note("Paint"); }
    HRESULT MouseMove(int32_t shift, int32_t x, int32_t y) override {
        return Note("MouseMove " + Numbers({shift, x, y}));
    }
    HRESULT MouseDown(int32_t button, int32_t shift, int32_t x, int32_t y) override {
        return Note("MouseDown " + Numbers({button, shift, x, y}));
    }
    HRESULT MouseUp(int32_t button, int32_t shift, int32_t x, int32_t y) override {
        return Note("MouseUp " + Numbers({button, shift, x, y}));
    }
    HRESULT KeyDown(int32_t key, int32_t shift) override { return Note("KeyDown " + Numbers({key, shift})); }
    HRESULT KeyUp(int32_t key, int32_t shift) override { return Note("KeyUp " + Numbers({key, shift})); }
    // The casts cut fractions towards zero, so 1.9, -2.5 and 3.0 with null glues give "AddGlues 1
    // -2 3 nil". The values must fit int32_t once cut. glues is tested for null but not called.
    HRESULT AddGlues(double x, double y, double radius, IKorvoGlues* glues) override {
        return Note("AddGlues " + Numbers({int32_t(x), int32_t(y), int32_t(radius)}) +
                    (glues ? " glues" : " nil"));
    }
    HRESULT RepaintDragging(IDispatch*) override { return Note("RepaintDragging"); }

    std::string Tag = "outside";
    // Compared with the line before Tag is put in front. As a prefix, "Paint" fails both Paint and
    // PaintComplete but not WillPaint. While it is empty, no event fails.
    std::string FailOn;
    // A plain pointer that holds no reference: compare it freely, but call through it only while
    // something else keeps the object alive. The events that go through Object overwrite it, with
    // null too.
    IDispatch* LastObject = nullptr;
    bool AnswersSinks = true;

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // The flag is read at each request, so clearing it turns away later requests, while
        // interface pointers already handed out go on delivering events.
        if (AnswersSinks && AnswerInterfaces<IKorvoApplicationSink, IKorvoDbPaintSink, IKorvoDbSysObjectsSink,
                                             IKorvoMapEditorsSink>(this, iid, object))
            return true;
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    // A space goes before every value but the first: {1, 0, 25} gives "1 0 25", and an empty list
    // gives an empty string.
    static std::string Numbers(std::initializer_list<int32_t> values) {
        std::string text;
        for (const int32_t v : values)
            text += (text.empty() ? "" : " ") + std::to_string(v);
        return text;
    }
    HRESULT Object(const std::string& event, int32_t type, IDispatch* object, TKorvoBool my = 1) {
        LastObject = object;
        std::string line = event + " " + std::to_string(type) + (object ? " object" : " nil");
        // my is written only when it differs from 1, the default the Will events rely on.
        // CreateComplete(2, object, 1) gives "CreateComplete 2 object"; with 0 the line ends in "
        // 0".
        if (my != 1) line += " " + std::to_string(my);
        return Note(line);
    }
    HRESULT Note(const std::string& line) {
        // Recorded before the result is chosen, so an event that fails is in the journal too.
        journal_.push_back(Tag + ": " + line);
        // rfind from position 0 tests the start of the line alone. An empty FailOn would match
        // every line there, hence the second condition.
        return line.rfind(FailOn, 0) == 0 && !FailOn.empty() ? E_FAIL : S_OK;
    }

    std::vector<std::string>& journal_;
};

} // namespace korvo::test
