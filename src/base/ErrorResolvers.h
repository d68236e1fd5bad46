// The error manager: errors that must not interrupt the user (a raster file
// missing while painting, a lost reference book, a broken cache) are collected
// here instead of being shown at once, each with a category path, a text, a
// description and the actions that may resolve it.
//
// TErrorResolver is one error; descendants add actions of their own by
// overriding Resolve. TErrorManager holds the errors (one reference each),
// drops a second copy of an error it already holds and tells its notify list
// about every change. What the user sees (the red indicator with the count
// on a window and the list window) is a TErrorManagerView; SetIndicatorForm
// attaches the window layer's view (defined with it, in
// baseui/ErrorResolversForm.cpp, so only programs with windows call it).
// Without a view the manager only collects, so code without windows may
// report errors too.
//
// Invariant: a resolver's Manager is the manager whose list holds it, nil
// once it has left that list. Main thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/AClasses.h"
#include "base/RefObjects.h"
#include "platform/DateTime.h"

class QWidget;

namespace korvo {

class TErrorManager;

struct TResolveAction {
    std::string Caption;
    std::string Param;
};

TResolveAction MakeResolveAction(const std::string& caption, const std::string& param);

class TErrorResolver : public TRefObject {
public:
    // Time is now; the actions are copied.
    TErrorResolver(std::string path, std::string text, std::string details, std::vector<TResolveAction> actions = {});

    // The manager that holds this error (not counted); nil when none does.
    TErrorManager* Manager() const noexcept { return manager_; }
    TDateTime Time() const noexcept { return time_; }
    // Category parts separated by backslashes; empty for no category.
    const std::string& Path() const noexcept { return path_; }
    const std::string& Text() const noexcept { return text_; }
    const std::string& Details() const noexcept { return details_; }
    const std::vector<TResolveAction>& Actions() const noexcept { return actions_; }

    // Performs action actionIndex; true when the error is resolved by it.
    // The base has no actions and answers false.
    virtual bool Resolve(int32_t actionIndex);
    // True when Path, Text and Details are equal (exact comparison).
    virtual bool SameError(const TErrorResolver& other) const;

    // When a manager holds this error: it forgets the manager and leaves its list (once).
    void DetachFromManager();

protected:
    ~TErrorResolver() override = default;

private:
    friend class TErrorManager;

    TErrorManager* manager_ = nullptr;
    TDateTime time_;
    std::string path_;
    std::string text_;
    std::string details_;
    std::vector<TResolveAction> actions_;
};

// Actions of the manager's notifications.
constexpr uint8_t kErrorManagerAdded = 0;
constexpr uint8_t kErrorManagerRemoved = 1;
constexpr uint8_t kErrorManagerCleared = 2; // the resolver is nil

using TErrorManagerNotifyEvent = std::function<void(TErrorManager* manager, uint8_t action, TErrorResolver* resolver)>;

class TErrorManagerNotifyClient : public TNotifyClient {
public:
    explicit TErrorManagerNotifyClient(TErrorManagerNotifyEvent handler, bool notifyLast = false)
        : TNotifyClient(notifyLast), handler_(std::move(handler)) {}

    // Calls the handler when there is one.
    virtual void Notify(TErrorManager* manager, uint8_t action, TErrorResolver* resolver);

private:
    TErrorManagerNotifyEvent handler_;
};

class TErrorManagerNotifyList : public TNotifyList {
public:
    void AddClient(TErrorManagerNotifyClient* client) { TNotifyList::AddClient(client); }
    // Every client in list order; the notification ends also when one raises.
    void Notify(TErrorManager* manager, uint8_t action, TErrorResolver* resolver);
};

// What the user sees of a manager. The manager owns its view and decides
// when each of these runs.
class TErrorManagerView {
public:
    virtual ~TErrorManagerView() = default;
    // Errors are held: the indicator shows count errors.
    virtual void ShowErrorCount(int32_t count) = 0;
    // The last error went: the indicator hides and the list window closes.
    virtual void NoErrorsLeft() = 0;
    // The list window of the manager's errors (there is at least one).
    virtual void ShowList() = 0;
    // A message box with the program's title.
    virtual void ShowMessage(const std::string& text) = 0;
};

class TErrorManager {
public:
    TErrorManager();
    // Frees the view (indicator and list window), then the errors without notifying.
    ~TErrorManager();
    TErrorManager(const TErrorManager&) = delete;
    TErrorManager& operator=(const TErrorManager&) = delete;

    // Takes resolver (which must not be nil: EAssertionFailed) unless an error
    // of the same class answering SameError is held; then the new one is
    // dropped (and dies unless someone else holds it). A resolver held by
    // another manager leaves it first.
    void AddResolver(TErrorResolver* resolver);
    // A plain error without actions; the exception's message is its description.
    void AddMessage(const std::string& path, const std::string& text, const std::exception& error);

    int32_t GetCount() const { return resolvers_.Count(); }
    // 0 <= index < GetCount().
    TErrorResolver* GetResolver(int32_t index) const;
    // The resolver leaves the list and is released; nothing for one not held here.
    void RemoveResolver(TErrorResolver* resolver);
    void Clear();

    // The notify list hears (this, action, resolver); then the view shows the
    // count while errors are left, or closes when none is.
    void Changed(uint8_t action, TErrorResolver* resolver);

    // The message "Список сообщений пуст." without errors, else the list
    // window; nothing without a view.
    void ShowErrorList();

    TErrorManagerNotifyList& NotifyList() noexcept { return notifyList_; }
    TErrorManagerView* View() const noexcept { return view_.get(); }
    // Puts the red indicator on form (nullptr removes it); the manager gets
    // the window layer's view (indicator and list window) when it has none.
    // Defined by the window library.
    void SetIndicatorForm(QWidget* form);
    // The old view is freed.
    void SetView(std::unique_ptr<TErrorManagerView> view);

private:
    // Clears the Manager of every resolver that leaves.
    class TResolverList final : public TRefObjectList {
    public:
        TResolverList() : TRefObjectList(false) {}
        ~TResolverList() override { Clear(); }

    protected:
        void ItemRemoved(TObject* item) override;
    };

    TResolverList resolvers_;
    TErrorManagerNotifyList notifyList_;
    std::unique_ptr<TErrorManagerView> view_;
};

// "ошибок" for 11..14 modulo 100, else "ошибка" for 1 modulo 10, "ошибки"
// for 2..4 modulo 10, else "ошибок".
std::string ErrorCountWord(int64_t count);

// The program's manager: made at start-up, freed when the program ends.
TErrorManager& ErrorManager();

} // namespace korvo
