// The program's registry of which window shows which object: asking to view
// an object again brings its window to the front instead of opening a second
// one, and the windows of an object close when the object goes. Windows are
// known through a small interface (this layer includes no widgets); neither
// objects nor windows are owned. One registry for the program, made by the
// unit's start-up. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/Objects.h"

namespace korvo {

// A window as the registry sees it.
class TObjectFormWindow {
public:
    virtual void ShowForm() = 0;
    // May destroy the window, which then calls RemoveForm.
    virtual void CloseForm() = 0;

protected:
    ~TObjectFormWindow() = default;
};

class TObjectForms {
public:
    // The same object may be registered with several windows.
    void Add(const TObject* object, TObjectFormWindow* form);
    // The window of the first entry of object, shown when show is set; nil when none.
    TObjectFormWindow* FindForm(const TObject* object, bool show) const;
    // Deletes every entry of form.
    void RemoveForm(const TObjectFormWindow* form);
    // Deletes every entry of object, then closes their windows from the last
    // registered to the first.
    void CloseFormsOf(const TObject* object);
    int Count() const noexcept { return static_cast<int>(entries_.size()); }

private:
    struct TObjectForm {
        const TObject* Object;
        TObjectFormWindow* Form;
    };
    std::vector<TObjectForm> entries_;
};

// The unit's start-up: makes the program's registry (once).
void InitObjectFormsUnit();
// The program's registry (made on first use when the start-up has not run).
TObjectForms& ObjectForms();

} // namespace korvo
