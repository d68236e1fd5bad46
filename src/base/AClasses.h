// AClasses: notification lists and small utilities of the base library (the
// stream classes of the unit are in AClassesStreams.h).
//
// TNotifyList / TNotifyClient are the publish-and-subscribe pair by which an
// object tells its listeners about changes. A source owns one list; each
// listener owns one client per kind of event and adds it to the list. A
// notification may run while clients are added and removed, the client being
// called included: during a notification removals leave nil slots and
// additions wait in a pending list; the outermost notification's end packs
// the slots and admits the pending clients in their order. A destroyed client
// leaves every list it stood in; a destroyed list unlinks all its clients.
//
// Every kind of source derives a typed pair (TContentNotifyList and
// TContentNotifyClient are the generic one): the client adds a handler and a
// virtual operation calling it, the list a typed AddClient and a Notify that
// walks the clients with NotifyEach.
//
// The small utilities: a filter of texts by words, a registry of named objects,
// a string scanner and two declarations used by other subsystems.
//
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Components.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/Objects.h"

namespace korvo {

class TNotifyList;

class TNotifyClient : public TObject {
public:
    // Clients with notifyLast are called after every client without it.
    explicit TNotifyClient(bool notifyLast) : notifyLast_(notifyLast) {}
    // Leaves every list (DetachAll).
    ~TNotifyClient() override;
    TNotifyClient(const TNotifyClient&) = delete;
    TNotifyClient& operator=(const TNotifyClient&) = delete;

    bool NotifyLast() const noexcept { return notifyLast_; }
    // Removes this client from every list it was added to, once per addition.
    void DetachAll();
    // The lists this client stands in, one entry per addition.
    const std::vector<TNotifyList*>& Lists() const noexcept { return lists_; }

private:
    friend class TNotifyList;

    const bool notifyLast_;
    std::vector<TNotifyList*> lists_;
};

// 0 when both flags are equal, +1 when only a has NotifyLast, -1 when only b has it.
int CompareNotifyLast(const TNotifyClient* a, const TNotifyClient* b);

// Invariants while no notification runs (Depth 0): Clients holds no nil, the
// pending list is empty, and every client without NotifyLast comes before
// every client with it, each group in the order of addition. A client stands
// in Clients (or Pending) as often as the list stands in the client's Lists.
class TNotifyList : public TObject {
public:
    TNotifyList() = default;
    // A list that is notifying cannot be destroyed: the assertion raised
    // here leaves a destructor and so ends the program. The clients are
    // unlinked, not freed: they belong to their listeners.
    ~TNotifyList() override;
    TNotifyList(const TNotifyList&) = delete;
    TNotifyList& operator=(const TNotifyList&) = delete;

    // Placed in order at once, or kept pending while notifying. nil is ignored.
    void AddClient(TNotifyClient* client);
    // Taken out at once, or (while notifying) its slot becomes nil or its
    // pending entry goes. Unknown clients change nothing.
    void RemoveClient(TNotifyClient* client);

    // Depth + 1; the client list to walk. Its count does not change until the
    // matching EndNotify; entries may become nil.
    const std::vector<TNotifyClient*>& BeginNotify();
    // Depth - 1; the outermost end packs the list and admits pending clients.
    void EndNotify();

    const std::vector<TNotifyClient*>& Clients() const noexcept { return clients_; }
    const std::vector<TNotifyClient*>& Pending() const noexcept { return pending_; }
    int32_t Depth() const noexcept { return depth_; }

    // Inserts client after the last entry whose NotifyLast order is not
    // after the client's (index 0 when none); nil entries are skipped, a nil
    // client is ignored.
    static void InsertSorted(std::vector<TNotifyClient*>& list, TNotifyClient* client);

protected:
    // The walk of every typed Notify: call(client) for each non-nil client
    // present when it starts, cast to Client. EndNotify runs also when a
    // handler raises.
    template <class Client, class Call> void NotifyEach(Call&& call) {
        const std::vector<TNotifyClient*>& clients = BeginNotify();
        const struct EndGuard {
            TNotifyList& list;
            ~EndGuard() { list.EndNotify(); }
        } guard{*this};
        const size_t count = clients.size();
        for (size_t i = 0; i < count; ++i) {
            if (TNotifyClient* const client = clients[i]) call(static_cast<Client&>(*client));
        }
    }

private:
    friend class TNotifyClient;

    // One registration of client leaves this list (not the client's Lists).
    void DropClient(TNotifyClient* client);
    void LinkClient(TNotifyClient* client);
    void UnlinkClient(TNotifyClient* client);

    std::vector<TNotifyClient*> clients_;
    std::vector<TNotifyClient*> pending_;
    int32_t depth_ = 0;
};

// Handler of content changes: what happened, to which item, with what.
using TContentNotifyEvent = std::function<void(uint8_t action, TObject* item, void* data, uint8_t flag)>;

class TContentNotifyClient : public TNotifyClient {
public:
    TContentNotifyClient(bool notifyLast, TContentNotifyEvent onNotify)
        : TNotifyClient(notifyLast), onNotify_(std::move(onNotify)) {}

    // Calls OnNotify when it is assigned.
    virtual void Notify(uint8_t action, TObject* item, void* data, uint8_t flag);

    const TContentNotifyEvent& OnNotify() const noexcept { return onNotify_; }
    void SetOnNotify(TContentNotifyEvent handler) { onNotify_ = std::move(handler); }

private:
    TContentNotifyEvent onNotify_;
};

class TContentNotifyList : public TNotifyList {
public:
    void AddClient(TContentNotifyClient* client) { TNotifyList::AddClient(client); }
    void Notify(uint8_t action, TObject* item, void* data, uint8_t flag);
};

// Tells its owner when one of the watched components is freed.
class TDestroyNotifier : public TComponent {
public:
    using TDestroyEvent = std::function<void(TComponent* component)>;

    // Watches every non-nil component.
    TDestroyNotifier(TDestroyEvent onDestroy, std::initializer_list<TComponent*> components);
    void AddComponent(TComponent* component);

    const TDestroyEvent& OnDestroy() const noexcept { return onDestroy_; }
    void SetOnDestroy(TDestroyEvent handler) { onDestroy_ = std::move(handler); }

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    TDestroyEvent onDestroy_;
};

// ---- small utilities

// Accepts texts that contain every word of its text at a word start.
class TWordsFilter {
public:
    explicit TWordsFilter(std::string_view text = {});

    const std::string& Text() const noexcept { return text_; }
    // Nothing when text equals the stored text; else stores it trimmed and
    // splits it into words.
    void SetText(std::string_view text);
    // The words, upper-cased.
    const TStringList& Words() const noexcept { return words_; }
    // True without words; else every word must occur in the upper-cased text
    // at its start or right after a character that is not a letter or digit.
    bool Matches(std::string_view text) const;

    // Clears list and adds every maximal run of characters above the blank
    // (code > 32), upper-cased.
    static void SplitWords(TStringList& list, std::string_view text);

private:
    TStringList words_;
    std::string text_;
};

// Names with an object each (not owned); owners switch it to sorted. An entry
// never holds nil.
class TNameSpace : public TStringList {
public:
    // The object of name as a T. An absent name raises EInternal "Не найден
    // объект \"<name>\"", an object of another class "Не совпадает тип
    // объекта \"<name>\"", both for "TNameSpace.GetObject". Binary search:
    // the list must be sorted.
    template <class T = TObject> T* GetObject(std::string_view name) const {
        T* const object = dynamic_cast<T*>(NamedObject(name));
        if (!object) TypeMismatch(name);
        return object;
    }
    // The object when name is present and the object is a T, else nil.
    template <class T = TObject> T* QueryObject(std::string_view name) const {
        return dynamic_cast<T*>(FoundObject(name));
    }
    // Linear search of all names without regard to case; nil when none
    // matches; a second match raises Exception naming name.
    TObject* FindObject(std::string_view name) const;
    // Removes the entry and returns its object; nil when name is absent.
    TObject* ExtractObject(std::string_view name);
    // Adds every line of strings with its object, in order.
    void AddObjects(const TStringList& strings);

private:
    TObject* FoundObject(std::string_view name) const; // nil when absent
    TObject* NamedObject(std::string_view name) const; // raises when absent
    [[noreturn]] static void TypeMismatch(std::string_view name);
};

// A small scanner over a text. Pos is the 1-based byte position of the next
// character of the UTF-8 text; Token is the last text read. Never raises.
struct TStrScan {
    std::string Text;
    int32_t Pos = 1;
    std::string Token;

    void Init(std::string_view text);
    // Advances by up to count characters, never beyond the length + 1.
    void Skip(int32_t count);
    // Advances over characters of code 32 and below.
    void SkipBlanks();
    // The maximal run from Pos passing test into Token, Pos past it; false
    // (nothing changes) for an empty run.
    bool ReadWhile(const std::function<bool(char)>& test);
    // SkipBlanks, then a run of decimal digits.
    bool ReadDigits();
    // SkipBlanks, then [+-]digits[(.|,)digits][(e|E)[+-]digits], taken only
    // when it reads as a float; else false with Pos after the blanks.
    bool ReadNumber();
    // SkipBlanks, then the text up to the next ch (which stays at Pos); false
    // when ch does not follow.
    bool ReadUntil(char ch);
};

// A failed COM result turned into an exception; the message is the error's description.
KORVO_DECLARE_EXCEPTION(EHResultError, Exception);

// A callback of long operations; subclasses elsewhere implement it.
class TSimpleCallback : public TObject {
public:
    // True asks the running operation to stop.
    virtual bool Invoke(int32_t code, int32_t value) = 0;
};

} // namespace korvo
