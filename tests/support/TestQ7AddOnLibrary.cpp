// The test add-on library (see support/TestQ7AddOns.h): DllGetClassObject
// makes an add-on of any class the control lists.
#include <memory>

#include "platform/Com.h"
#include "support/CountedObject.h"
#include "support/TestQ7AddOns.h"

namespace korvo::test {
namespace {

// The one control block of the loaded library, shared by the test and by the factories and add-ons
// made here. They hold an index into Profiles and no copy of their entry, so the test must neither
// shrink nor reorder Profiles while one of them lives.
TTestAddOnControl control;

class TTestMacroList final : public TCounted<IQ7MacroAttrsList> {
public:
    explicit TTestMacroList(std::vector<TQ7MacroAttrs> macros) : macros_(std::move(macros)) {}

    HRESULT GetItem(int32_t index, TQ7MacroAttrs* attrs) override {
        if (!attrs || index < 0 || size_t(index) >= macros_.size()) return E_INVALIDARG;
        *attrs = macros_[size_t(index)];
        return S_OK;
    }
    HRESULT GetCount(int32_t* count) override {
        if (!count) return E_POINTER;
        *count = int32_t(macros_.size());
        return S_OK;
    }
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }

private:
    std::vector<TQ7MacroAttrs> macros_;
};

class TTestAddOn final : public TCounted<IQ7AddOn> {
public:
    // Live goes up here and down in the destructor, so a count above zero after the program let
    // its add-ons go shows a reference still held.
    explicit TTestAddOn(size_t profile) : profile_(profile) { ++control.Live; }
    ~TTestAddOn() override { --control.Live; }

    HRESULT GetInfo(TQ7AddonInfoRec* info) override {
        Log("GetInfo");
        if (!info) return E_POINTER;
        *info = TQ7AddonInfoRec{};
        // The record is filled even when InfoResult is a failure, so a test can offer full data
        // along with a refusal.
        info->ClassID = Profile().ClassID;
        info->EventMask = Profile().EventMask;
        info->BitmapMode = Profile().BitmapMode;
        return Profile().InfoResult;
    }
    HRESULT Connect(IQ7AddOnManager* manager) override {
        Log("Connect");
        if (!manager) return E_POINTER;
        // The manager is stored before Answer runs, because Answer reaches the error-info object
        // through it. The reference taken here lasts until Disconnect.
        manager_ = manager;
        manager_->AddRef();
        return Answer(Profile().ConnectResult);
    }
    HRESULT Disconnect() override {
        Log("Disconnect");
        // Answer comes before the release, since it still needs manager_ to leave the error texts.
        const HRESULT result = Answer(Profile().DisconnectResult);
        if (manager_) manager_->Release();
        manager_ = nullptr;
        return result;
    }
    HRESULT GetMacros(IQ7MacroAttrsList** list) override {
        Log("GetMacros");
        if (!list) return E_POINTER;
        *list = nullptr;
        // An add-on without macros answers success and a null list, so the caller has to check the
        // pointer as well as the result.
        if (Profile().Macros.empty()) return S_OK;
        auto* made = new TTestMacroList(Profile().Macros);
        // This reference goes to the caller, who releases the list.
        made->AddRef();
        *list = made;
        return S_OK;
    }
    HRESULT RunMacro(int32_t macroID, const TQ7Text& context) override {
        Log("RunMacro " + std::to_string(macroID) + " [" + std::string(context.Chars, context.Length) + "]");
        return Answer(Profile().RunMacroResult);
    }
    HRESULT Notify(int32_t event, IQ7ParamsList* params) override {
        TTestAddOnEvent record{Profile().Name, event, {}};
        // Asks for the keys 1 to 7 and records those that the list both has and can deliver; a
        // null list gives an event without parameters.
        for (int32_t key = 1; params && key <= 7; ++key) {
            TQ7String255 value{};
            if (params->HasParam(key) == S_OK && params->GetParam(key, &value) == S_OK)
                record.Params.emplace_back(key, std::string(value.Chars, value.Length));
        }
        control.Events.push_back(std::move(record));
        return S_OK;
    }
    HRESULT GetMacroBitmap(IStream* stream, int32_t bitmapID) override {
        Log("GetMacroBitmap " + std::to_string(bitmapID));
        // The first entry with the ID is written, and the stream's own result becomes the answer.
        for (const auto& [id, bytes] : Profile().Bitmaps) {
            if (id != bitmapID) continue;
            uint32_t written = 0;
            return stream->Write(bytes.data(), uint32_t(bytes.size()), &written);
        }
        return S_FALSE;
    }

private:
    // Looked up at each call, so a result the test changes between two calls takes effect on a
    // living add-on. An index past the end throws.
    const TTestAddOnProfile& Profile() const { return control.Profiles.at(profile_); }
    void Log(const std::string& call) { control.Calls.push_back(Profile().Name + " " + call); }
    // A failure leaves the add-on's texts in the program's error-info object.
    HRESULT Answer(HRESULT result) {
        // Results of zero and above are successes, S_FALSE among them, and leave no texts. Without
        // a manager, as after Disconnect, the result goes back alone.
        if (result >= 0 || !manager_) return result;
        IQ7ErrorInfo* errors = nullptr;
        if (manager_->QueryInterface(IID_IQ7ErrorInfo, reinterpret_cast<void**>(&errors)) == S_OK) {
            errors->SetError(Profile().ErrorSource, Profile().ErrorMessage);
            errors->Release();
        }
        return result;
    }

    size_t profile_;
    IQ7AddOnManager* manager_ = nullptr;
};

class TTestAddOnFactory final : public TCounted<IClassFactory> {
public:
    explicit TTestAddOnFactory(size_t profile) : profile_(profile) {}

    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* made = new TTestAddOn(profile_);
        // This reference keeps the object alive through QueryInterface. On success the caller's
        // reference remains after the Release below; on failure the Release destroys the object.
        made->AddRef();
        const HRESULT hr = made->QueryInterface(iid, object);
        made->Release();
        return hr;
    }
    HRESULT LockServer(bool) override { return S_OK; }

private:
    size_t profile_;
};

} // namespace
} // namespace korvo::test

// The address is that of a static object in the library, so it holds no longer than the library
// stays loaded.
extern "C" __attribute__((visibility("default"))) korvo::test::TTestAddOnControl* TestQ7AddOnControl() {
    return &korvo::test::control;
}

extern "C" __attribute__((visibility("default"))) korvo::HRESULT
DllGetClassObject(const korvo::CLSID& clsid, const korvo::IID& iid, void** object) {
    using namespace korvo;
    if (!object) return E_POINTER;
    *object = nullptr;
    // The first profile with the class ID wins, so of two entries with the same ID the second
    // cannot be reached.
    for (size_t i = 0; i < test::control.Profiles.size(); ++i) {
        if (test::control.Profiles[i].ClassID != clsid) continue;
        auto* factory = new test::TTestAddOnFactory(i);
        factory->AddRef();
        const HRESULT hr = factory->QueryInterface(iid, object);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}
