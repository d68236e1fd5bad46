// Items and pages the browser tests build their trees from: an item whose
// answers are fields a test sets, records of what the browser asked, and two
// frame pages that count the browser's calls and can refuse or fail.
#pragma once

#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "baseui/MenuUtils.h"
#include "scripting/BrowsedObjects.h"

namespace korvo::test {

class TTestItem : public TBrowsedObject {
public:
    explicit TTestItem(std::string caption, std::string id = {},
                       const TBrowsedPropertiesClass* page = nullptr)
        : caption(std::move(caption)), id(std::move(id)), page(page) {}

    std::string caption;
    std::string id;
    const TBrowsedPropertiesClass* page;
    bool canDrag = false;
    bool canRename = false;
    bool canDelete = true;
    // Adds a default entry "Открыть" that counts its runs.
    bool defaultEntry = false;
    int defaultRuns = 0;
    // Captions of the children GetChildren makes (with ids "<id>/<caption>").
    std::vector<std::string> childCaptions;
    // Answer of DragOver: nullptr accepts every mode.
    std::function<void(TBrowsedObject* source, int& mode)> dragAnswer;

    std::vector<int> dragModes;
    std::vector<std::pair<TBrowsedObject*, int>> drops;
    std::vector<std::string> renames;
    int deletes = 0;

    bool CanDrag() override { return canDrag; }
    bool CanRename() override { return canRename; }
    bool CanDelete() override { return canDelete; }
    std::string GetCaption() override { return caption; }
    std::string GetID() override { return id; }
    const TBrowsedPropertiesClass* GetPropertiesClass() override { return page; }
    void Rename(const std::string& newCaption) override { renames.push_back(newCaption); }
    void Delete() override { ++deletes; }
    void FillContextMenu(TContextMenu& menu) override {
        TBrowsedObject::FillContextMenu(menu);
        if (defaultEntry)
            menu.AddItem(
                "Открыть", {}, [this](int32_t) { ++defaultRuns; }, CI_DEFAULT);
    }
    bool HasChildren() override { return !childCaptions.empty(); }
    void GetChildren(TRefObjectList& list) override {
        for (const auto& child : childCaptions)
            list.Add(new TTestItem(child, id + "/" + child, page));
    }
    void DragOver(TBrowsedObject* source, TBrowsedObject*&, int& mode) override {
        dragModes.push_back(mode);
        if (dragAnswer) dragAnswer(source, mode);
    }
    void DragDrop(TBrowsedObject* source, int mode) override { drops.emplace_back(source, mode); }
};

struct PageCalls {
    int setParent = 0;
    int attach = 0;
    int detach = 0;
    int remove = 0;
    int refresh = 0;
    int apply = 0;
    int cancel = 0;
    int created = 0;
};

// Pages of two distinct classes (N = 1, 2).
template <int N> class TTestPage : public TPropertiesFrame {
public:
    static inline PageCalls calls;
    // Apply's answer; nullptr: clears Modified and gives true.
    static inline std::function<bool(TTestPage&)> applyHook;
    static inline std::function<void(TTestPage&)> attachHook;
    static void Reset() {
        calls = {};
        applyHook = nullptr;
        attachHook = nullptr;
    }

    TTestPage() {
        ++calls.created;
        InitFrame();
    }
    QLineEdit* edit = nullptr;

    void SetParentControl(QWidget* parent) override {
        ++calls.setParent;
        TPropertiesFrame::SetParentControl(parent);
    }
    void RemoveFromParent(QWidget* parent) override {
        ++calls.remove;
        TPropertiesFrame::RemoveFromParent(parent);
    }
    void Attach() override {
        ++calls.attach;
        // Loading values into the controls: would mark the page modified without the lock.
        SetModified(true);
        if (attachHook) attachHook(*this);
    }
    void Detach() override { ++calls.detach; }
    void Refresh() override { ++calls.refresh; }
    void Cancel() override {
        ++calls.cancel;
        SetModified(false);
    }
    bool Apply() override {
        ++calls.apply;
        if (applyHook) return applyHook(*this);
        SetModified(false);
        return true;
    }

protected:
    QWidget* CreateFrame() override {
        auto* frame = new QWidget;
        frame->setMinimumHeight(2000);
        auto* layout = new QVBoxLayout(frame);
        edit = new QLineEdit(frame);
        layout->addWidget(edit);
        layout->addStretch();
        return frame;
    }
};

using TPageOne = TTestPage<1>;
using TPageTwo = TTestPage<2>;

} // namespace korvo::test
