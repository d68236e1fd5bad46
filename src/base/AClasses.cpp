// Notification lists, the destroy notifier, the words filter, the name space
// and the string scanner.
#include "base/AClasses.h"

#include <algorithm>
#include <limits>

#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

// Removes the first occurrence of item; true when there was one.
template <class T> bool EraseFirst(std::vector<T*>& list, T* item) {
    // The remaining entries keep their order, on which the sorted client lists rely: removing a
    // from [a, b, a] leaves [b, a].
    const auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

} // namespace

// ---- TNotifyClient

TNotifyClient::~TNotifyClient() {
    DetachAll();
}

// One removal per registration, last first. Each entry is taken out before its
// list is told, so a client added twice to one list leaves it twice.
void TNotifyClient::DetachAll() {
    while (!lists_.empty()) {
        TNotifyList* const list = lists_.back();
        lists_.pop_back();
        // DropClient and not RemoveClient: the entry in lists_ is already gone, and RemoveClient
        // would take the missing entry for an unknown client.
        if (list) list->DropClient(this);
    }
}

int CompareNotifyLast(const TNotifyClient* a, const TNotifyClient* b) {
    // The flags count as 0 and 1: a last client against an ordinary one gives 1 - 0 = 1, which
    // sends it behind.
    return int(a->NotifyLast()) - int(b->NotifyLast());
}

// ---- TNotifyList

TNotifyList::~TNotifyList() {
    KORVO_ASSERT(depth_ <= 0);
    // Each entry takes one link out of its client, so a client that outlives the list does not
    // call it from its own destructor.
    for (TNotifyClient* const client : pending_)
        UnlinkClient(client);
    for (TNotifyClient* const client : clients_)
        UnlinkClient(client);
}

void TNotifyList::AddClient(TNotifyClient* client) {
    if (!client) return;
    // A walk may be under way, and a sorted insert would shift entries under its index, so that a
    // client is called twice. A pending client therefore misses the running notification.
    if (depth_ != 0)
        pending_.push_back(client);
    else
        InsertSorted(clients_, client);
    // Pending clients are linked too, so one destroyed before the notification ends can still
    // leave.
    LinkClient(client);
}

void TNotifyList::RemoveClient(TNotifyClient* client) {
    if (!client) return;
    const auto& lists = client->lists_;
    // The client's own record covers placed and pending registrations alike, so one look settles
    // both.
    if (std::find(lists.begin(), lists.end(), this) == lists.end()) return;
    DropClient(client);
    UnlinkClient(client);
}

// While notifying, the latest registration goes first: a pending entry, else
// the client's slot becomes nil.
void TNotifyList::DropClient(TNotifyClient* client) {
    if (depth_ == 0) {
        EraseFirst(clients_, client);
        return;
    }
    if (EraseFirst(pending_, client)) return;
    const auto slot = std::find(clients_.begin(), clients_.end(), client);
    // Erasing would move later entries down, and the running walk would skip one.
    if (slot != clients_.end()) *slot = nullptr;
}

const std::vector<TNotifyClient*>& TNotifyList::BeginNotify() {
    // Raised before the increment, so the depth stays balanced: NotifyEach has not set its guard
    // yet and no EndNotify follows.
    if (depth_ == std::numeric_limits<int32_t>::max()) throw EIntOverflow("Integer overflow");
    ++depth_;
    return clients_;
}

void TNotifyList::EndNotify() {
    KORVO_ASSERT(depth_ > 0);
    // An inner end must leave the nil slots alone, since an outer walk still counts on its
    // positions.
    if (--depth_ != 0) return;
    std::erase(clients_, nullptr);
    // Going through them in order of addition keeps that order, as InsertSorted puts each behind
    // its equals.
    for (TNotifyClient* const client : pending_)
        InsertSorted(clients_, client);
    pending_.clear();
}

void TNotifyList::InsertSorted(std::vector<TNotifyClient*>& list, TNotifyClient* client) {
    if (!client) return;
    // Searches from the back. With flags [0, 0, 1], a new 0 passes the 1 and stops at the second
    // 0, so it goes to index 2; a new 1 stops at once and goes to index 3.
    size_t index = list.size();
    while (index > 0) {
        const TNotifyClient* const entry = list[index - 1];
        if (entry && CompareNotifyLast(entry, client) <= 0) break;
        --index;
    }
    list.insert(list.begin() + std::ptrdiff_t(index), client);
}

void TNotifyList::LinkClient(TNotifyClient* client) {
    if (client) client->lists_.push_back(this);
}

void TNotifyList::UnlinkClient(TNotifyClient* client) {
    if (client) EraseFirst(client->lists_, this);
}

// ---- content notifications

void TContentNotifyClient::Notify(uint8_t action, TObject* item, void* data, uint8_t flag) {
    if (onNotify_) onNotify_(action, item, data, flag);
}

void TContentNotifyList::Notify(uint8_t action, TObject* item, void* data, uint8_t flag) {
    // The cast in NotifyEach is unchecked and relies on the typed AddClient of this class to let
    // in content clients only.
    NotifyEach<TContentNotifyClient>(
        [&](TContentNotifyClient& client) { client.Notify(action, item, data, flag); });
}

// ---- TDestroyNotifier

TDestroyNotifier::TDestroyNotifier(TDestroyEvent onDestroy, std::initializer_list<TComponent*> components)
    : onDestroy_(std::move(onDestroy)) {
    for (TComponent* const component : components)
        AddComponent(component);
}

void TDestroyNotifier::AddComponent(TComponent* component) {
    if (component) component->FreeNotification(this);
}

void TDestroyNotifier::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // Insertions are filtered out here; the handler hears of removals only.
    if (operation == TOperation::opRemove && onDestroy_) onDestroy_(component);
}

// ---- TWordsFilter

TWordsFilter::TWordsFilter(std::string_view text) {
    if (!text.empty()) SetText(text);
}

void TWordsFilter::SetText(std::string_view text) {
    // The comparison is with the trimmed text, so " ab" given twice is split twice, with the same
    // words.
    if (text == text_) return;
    text_ = Trim(text);
    SplitWords(words_, text);
}

void TWordsFilter::SplitWords(TStringList& list, std::string_view text) {
    list.Clear();
    size_t pos = 0;
    while (pos < text.size()) {
        // The cast matters: as signed char, the bytes of non-ASCII UTF-8 letters would be negative
        // and count as blanks.
        while (pos < text.size() && uint8_t(text[pos]) <= 32)
            ++pos;
        const size_t start = pos;
        while (pos < text.size() && uint8_t(text[pos]) > 32)
            ++pos;
        // The run is empty only after trailing blanks. " ab  c " gives "AB" and "C".
        if (pos > start) list.Add(AnsiUpperCase(text.substr(start, pos - start)));
    }
}

bool TWordsFilter::Matches(std::string_view text) const {
    if (words_.Count() == 0) return true;
    const std::string upper = AnsiUpperCase(text);
    for (int i = 0; i < words_.Count(); ++i) {
        // Each word is sought on its own, so their order in the text does not matter.
        if (!ContainsWordStart(words_.Strings(i), upper)) return false;
    }
    return true;
}

// ---- TNameSpace

namespace {

constexpr std::string_view kGetObject = "TNameSpace.GetObject";

// Built by appending (GCC 12 reports a false -Wrestrict for "\"" + name at -O2).
std::string Quoted(std::string_view name) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '"';
    quoted += name;
    quoted += '"';
    return quoted;
}

} // namespace

TObject* TNameSpace::FoundObject(std::string_view name) const {
    int index = 0;
    if (!Find(name, index)) return nullptr;
    TObject* const object = Objects(index);
    // nil means an absent name to the callers, so an entry without an object must not pass for
    // one.
    KORVO_ASSERT(object != nullptr);
    return object;
}

TObject* TNameSpace::NamedObject(std::string_view name) const {
    TObject* const object = FoundObject(name);
    // Raising here leaves GetObject's failed cast only one meaning, an object of another class.
    if (!object) RaiseInternalError(kGetObject, "Не найден объект " + Quoted(name));
    return object;
}

void TNameSpace::TypeMismatch(std::string_view name) {
    RaiseInternalError(kGetObject, "Не совпадает тип объекта " + Quoted(name));
}

TObject* TNameSpace::FindObject(std::string_view name) const {
    TObject* found = nullptr;
    bool seen = false;
    for (int i = 0; i < Count(); ++i) {
        if (!AnsiSameText(Strings(i), name)) continue;
        if (seen)
            throw Exception(
                Format("Внутренняя ошибка: найдено более одного объекта %s (TNameSpace.FindObject)", {name}));
        // Kept apart from found, so a match counts whatever its object is; the loop runs on to the
        // end to notice a second one.
        seen = true;
        found = Objects(i);
    }
    return found;
}

TObject* TNameSpace::ExtractObject(std::string_view name) {
    const int index = IndexOf(name);
    if (index < 0) return nullptr;
    // Read before Delete, after which index denotes another entry or none.
    TObject* const object = Objects(index);
    Delete(index);
    return object;
}

void TNameSpace::AddObjects(const TStringList& strings) {
    for (int i = 0; i < strings.Count(); ++i)
        AddObject(strings.Strings(i), strings.Objects(i));
}

// ---- TStrScan

namespace {

bool IsDecimalDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

} // namespace

void TStrScan::Init(std::string_view text) {
    Text = text;
    Pos = 1;
}

void TStrScan::Skip(int32_t count) {
    const int64_t end = int64_t(Text.size()) + 1;
    // The sum is made in 64 bits so a huge count cannot overflow. With "abcd" and Pos 3, Skip(10)
    // stops at 5; a negative count moves nothing.
    Pos = int32_t(std::clamp<int64_t>(int64_t(Pos) + std::max(count, 0), Pos, end));
}

void TStrScan::SkipBlanks() {
    ReadWhile([](char ch) { return uint8_t(ch) <= 32; });
}

bool TStrScan::ReadWhile(const std::function<bool(char)>& test) {
    const size_t start = size_t(std::max(Pos, 1)) - 1;
    size_t end = start;
    while (end < Text.size() && test(Text[end]))
        ++end;
    // Also taken when Pos is past the end, which keeps substr from throwing.
    if (end == start) return false;
    Token = Text.substr(start, end - start);
    // end is the 0-based index of the first character refused: "12ab" from Pos 1 gives end 2,
    // Token "12" and Pos 3.
    Pos = int32_t(end + 1);
    return true;
}

bool TStrScan::ReadDigits() {
    SkipBlanks();
    return ReadWhile(IsDecimalDigit);
}

bool TStrScan::ReadNumber() {
    SkipBlanks();
    const size_t start = size_t(std::max(Pos, 1)) - 1;
    size_t end = start;
    // The '\0' given past the end matches no sign, digit, separator or exponent, so the steps
    // below need no bounds checks.
    auto at = [&](size_t i) { return i < Text.size() ? Text[i] : '\0'; };
    auto sign = [&] {
        if (at(end) == '+' || at(end) == '-') ++end;
    };
    auto digits = [&] {
        while (IsDecimalDigit(at(end)))
            ++end;
    };
    sign();
    digits();
    if (at(end) == '.' || at(end) == ',') {
        ++end;
        digits();
    }
    if (at(end) == 'e' || at(end) == 'E') {
        ++end;
        sign();
        digits();
    }
    // std::min guards substr, which throws for a start beyond the text.
    const std::string candidate = Text.substr(std::min(start, Text.size()), end - start);
    // The scan lets incomplete forms through, such as "-" or "12e", and leaves the verdict to
    // IsFloatStr; after a refusal no shorter piece such as "12" is tried.
    if (candidate.empty() || !IsFloatStr(candidate)) return false;
    Token = candidate;
    // For "  -3.5e2;" start is 2 and end 8, so Token is "-3.5e2" and Pos 9, the semicolon.
    Pos = int32_t(end + 1);
    return true;
}

bool TStrScan::ReadUntil(char ch) {
    SkipBlanks();
    const size_t start = size_t(std::max(Pos, 1)) - 1;
    const size_t found = start < Text.size() ? Text.find(ch, start) : std::string::npos;
    if (found == std::string::npos) return false;
    Token = Text.substr(start, found - start);
    // Pos stays on ch: "ab,c" read up to the comma gives "ab" and Pos 3, and a second call gives
    // an empty Token at the same place, so callers Skip(1) to go on.
    Pos = int32_t(found + 1);
    return true;
}

} // namespace korvo
