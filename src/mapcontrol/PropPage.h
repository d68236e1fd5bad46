// The control's property page "Korvo MapCtl": two buttons that act on the
// control at once, "Источники данных..." (choose a known database, log on and
// open it) and "Задать вручную..." (edit the control's database description).
// TMapCtlPropPage is the page's window; TMapCtlPropPageObject answers
// IPropertyPage for a host's design environment, whose exchange with the
// control does nothing. Main thread only.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <atomic>
#include <cstdint>

#include "base/RefObjects.h"
#include "platform/OleControls.h"

namespace korvo {

class TKorvoMapControl;

inline constexpr const char* kMapCtlPropPageCaption = "Korvo MapCtl";
inline constexpr const char* kMapCtlSetManuallyCaption = "Укажите местоположение данных";

class TMapCtlPropPage final : public QWidget {
public:
    explicit TMapCtlPropPage(QWidget* parent = nullptr);

    QPushButton* DbLinks;
    QPushButton* SetManually;

    // The object the page acts on (its first): answers the control-access interface.
    void SetObject(ComPtr<IUnknown> object) { object_ = std::move(object); }

    void DbLinksClick();
    void SetManuallyClick();

private:
    TKorvoMapControl& Control() const;

    ComPtr<IUnknown> object_;
};

class TMapCtlPropPageObject final : public TInterfacedObject, public IPropertyPage {
public:
    TMapCtlPropPageObject() { ++objectCount_; }
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    // The pages alive in this module.
    static int32_t ObjectCount() noexcept { return objectCount_.load(); }

    HRESULT SetObjects(uint32_t count, IUnknown* const* objects) override;
    HRESULT Activate(OLE_WINDOW parent) override;
    HRESULT Deactivate() override;
    HRESULT GetTitle(std::string* title) override;
    HRESULT Apply() override;

    TMapCtlPropPage* Page() const { return page_.data(); }

protected:
    ~TMapCtlPropPageObject() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    static inline std::atomic<int32_t> objectCount_{0};
    ComPtr<IUnknown> object_;
    QPointer<TMapCtlPropPage> page_;
};

// The page's class factory, kept for the module's life.
IClassFactory& MapCtlPropPageFactory();

} // namespace korvo
