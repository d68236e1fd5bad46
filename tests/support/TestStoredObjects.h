// A stored-object kind for the tests and benchmarks of the stored objects:
// its record is a fixed text (the caption) of CaptionSize bytes and a raw
// tail of TailSize bytes, optionally preceded by an Int32 class key. Over
// storage 0 (caption 129, tail 13) and storage 10 (caption 13, tail 84) the
// data server keeps such records in the columns of its tables. The key and
// the caption are read strictly; a tail cut short is read as far as it goes
// and marks the object.
// The provider logs its hooks and the keys it created objects with.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "model/StoredObjects.h"

namespace korvo::test {

struct TTestStoredLayout {
    int32_t CaptionSize = 129;
    int32_t TailSize = 13;
    bool ClassKeyed = false;
};

class TTestStoredObject : public TStoredObject {
public:
    TTestStoredObject(TStoredObjectProvider* provider, std::string_view id, TTestStoredLayout layout)
        : TStoredObject(provider, id), Layout(layout), Tail(static_cast<size_t>(layout.TailSize)) {}

    TTestStoredLayout Layout;
    int32_t Key = 0;
    std::string Caption;
    std::vector<uint8_t> Tail;

    void ReadData(TStrUnmarshal& data) override {
        if (Layout.ClassKeyed) Key = data.ReadInteger();
        Caption = ReadFixedText(data, Layout.CaptionSize);
        const size_t tail = std::min(data.Remaining(), Tail.size());
        if (tail > 0) std::memcpy(Tail.data(), data.Take(static_cast<int64_t>(tail)), tail);
        if (tail < Tail.size()) SetReadIncomplete(true);
    }
    void WriteData(TStrMarshal& data) override {
        if (Layout.ClassKeyed) data.WriteInteger(Key);
        WriteFixedText(data, Caption, Layout.CaptionSize);
        if (!Tail.empty()) data.WriteBuffer(Tail.data(), Tail.size());
    }
    std::string GetAccessClass() const override { return "TEST"; }
    TStoredObject* GetParent() const override { return nullptr; }
    std::string GetCaption() const override { return Caption; }
};

class TTestStoredObjectProvider : public TStoredObjectProvider {
public:
    TTestStoredObjectProvider(TStoredObjectProviderList* list, TStoredObjectKind kind, TTestStoredLayout layout = {})
        : TStoredObjectProvider(list, kind), Layout(layout) {
        if (layout.ClassKeyed) SetClassKeyName("TestKey");
    }

    TTestStoredLayout Layout;
    std::vector<std::string> Log;
    std::vector<int32_t> CreatedKeys;

    TTestStoredObject* Make(const std::string& id, const std::string& caption) {
        auto* object = new TTestStoredObject(this, id, Layout);
        object->Caption = caption;
        return object;
    }
    TTestStoredObject* Test(int index) const { return static_cast<TTestStoredObject*>(Item(index)); }
    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (int i = 0; i < GetCount(); ++i) captions.push_back(Test(i)->Caption);
        return captions;
    }

    void ReadClassKey(TStrUnmarshal& data, int32_t& key) override { key = data.ReadInteger(); }
    TStoredObject* CreateObject(const std::string& id, int32_t key) override {
        CreatedKeys.push_back(key);
        return new TTestStoredObject(this, id, Layout);
    }
    void SaveHook(TStoredObject& object, int stage) override { Note("save", object, stage); }
    void DeleteHook(TStoredObject& object, int stage) override { Note("delete", object, stage); }
    void AppendHook(TStoredObject& object, int stage) override { Note("append", object, stage); }

private:
    void Note(const char* what, TStoredObject& object, int stage) {
        Log.push_back(std::string(what) + std::to_string(stage) + " " + object.ID());
    }
};

// Every notification a provider or an object list gives, as "<code> <ID> <L|R>".
struct TStoredObjectNotes {
    std::vector<std::string> Lines;
    TStoredObjectNotifyClient Client{[this](TStoredObject* object, int32_t code, bool local) {
        Lines.push_back(std::to_string(code) + " " + object->ID() + (local ? " L" : " R"));
    }};
};

} // namespace korvo::test
