// The contour editors' marks on map objects; see EditingMarks.h.
#include "editing/EditingMarks.h"

#include <algorithm>
#include <utility>

#include "base/LogFiles.h"
#include "model/GisDatabases.h"
#include "model/OtherSessions.h"

namespace korvo {

namespace {

// Also the prefix of the lock names built below, though the channel and the locks are separate
// things on the server.
constexpr char kEditorsChannel[] = "MapObjectEditors";
// These values travel between sessions, so changing one would make running editors misread each
// other.
constexpr int32_t kEditorOpened = 1;
constexpr int32_t kEditorClosed = 2;
constexpr int32_t kEditorStillOpen = 3;
// The most sessions one editor hears of while one object is open.
constexpr size_t kHeardSessionsLimit = 64;

std::string EditingMarkName(const std::string& objectID) {
    // Object "42" gives the lock name "MapObjectEditors\42".
    return "MapObjectEditors\\" + objectID;
}

bool ClientConnected(const TDbHelper& client) {
    return client.Db && !client.Disconnected;
}

} // namespace

TObjectEditingMark::TObjectEditingMark(TGisDatabase& database, TOtherEditorHandler onOtherEditor)
    : database_(database), client_(database.DbClient()), onOtherEditor_(std::move(onOtherEditor)),
      handler_([this](bool remote, const Variant& data) { Receive(remote, data); }) {}

// Switches the editor to another object in a fixed order: leave the old one, listen, try the lock,
// look up the holder if that failed, then announce the opening.
std::string TObjectEditingMark::Take(const std::string& objectID) {
    // The object open already: only its mark is tried again.
    if (objectID == objectID_) {
        // The answer is empty on this path even if the retry fails; a holder is named only when
        // the object is first opened.
        if (heldID_.empty()) TryTake();
        return {};
    }
    Release();
    objectID_ = objectID;
    try {
        // Listening starts before the lock is tried, so that a holder closing just after a failed
        // try is still heard and Receive can take the mark. A failure here does not stop the mark
        // from being tried.
        Listen();
    } catch (const std::exception& error) {
        LogException(error, "TObjectEditingMark.Take");
    }
    const std::string holder = TryTake() ? std::string() : ObjectEditorElsewhere(client_, objectID);
    Say(kEditorOpened);
    return holder;
}

void TObjectEditingMark::Release() noexcept {
    // Makes a second call do nothing, so the destructor may follow an explicit Release.
    if (objectID_.empty()) return;
    if (!heldID_.empty()) {
        // heldID_ is emptied before the unlock, so the mark counts as left even when the server
        // call throws.
        const std::string name = EditingMarkName(std::exchange(heldID_, {}));
        try {
            if (ClientConnected(client_)) client_.Unlock(name);
        } catch (const std::exception& error) {
            LogException(error, "TObjectEditingMark.Release");
        }
    }
    // Said after the unlock, because editors that hear it try the lock at once, and before the
    // lines below, because Say needs both objectID_ and the subscription.
    Say(kEditorClosed);
    objectID_.clear();
    heard_.clear();
    StopListening();
}

// A lost connection, a lock held elsewhere and an exception all answer false; heldID_ changes only
// on success.
bool TObjectEditingMark::TryTake() noexcept {
    try {
        if (!ClientConnected(client_) || !client_.TryLock(EditingMarkName(objectID_))) return false;
    } catch (const std::exception& error) {
        LogException(error, "TObjectEditingMark.Take");
        return false;
    }
    heldID_ = objectID_;
    return true;
}

void TObjectEditingMark::Listen() {
    if (listening_ || !ClientConnected(client_)) return;
    const int32_t subject = client_.RegisterSubject(kEditorsChannel);
    // Without a subject listening_ stays false, which also keeps Say silent.
    if (subject <= 0) return;
    // Listed before the subscription is asked: a failed one still leaves with StopListening.
    listening_ = true;
    client_.RegisterHandler(subject, handler_);
}

void TObjectEditingMark::StopListening() noexcept {
    if (!listening_) return;
    // Cleared first, so a failing call is not repeated by the destructor.
    listening_ = false;
    try {
        client_.UnregisterHandler(handler_);
    } catch (const std::exception& error) {
        LogException(error, "TObjectEditingMark.Release");
    }
}

void TObjectEditingMark::Say(int32_t kind) noexcept {
    // Publishing uses the subject in handler_, hence the need for a subscription.
    if (!listening_ || objectID_.empty() || !ClientConnected(client_)) return;
    try {
        client_.Publish(handler_.Subject,
                        Variant::CreateVariantArray(std::vector<Variant>{Variant(kind), Variant(objectID_)}));
    } catch (const std::exception& error) {
        LogException(error, "TObjectEditingMark.Say");
    }
}

void TObjectEditingMark::Receive(bool remote, const Variant& data) {
    // Notifications not flagged remote are ignored, as is everything while no object is open.
    if (!remote || objectID_.empty()) return;
    int32_t kind = 0;
    std::string id;
    try {
        const Variant& value = data.Deref();
        // The channel carries free-form data, so the shape is checked first; elements beyond the
        // second are ignored.
        if (!value.IsArray() || value.DimCount() != 1 || value.ElementCount() < 2) return;
        kind = value.GetElementAt(0).Deref().AsInteger();
        id = value.GetElementAt(1).Deref().AsString();
    } catch (const std::exception&) {
        return; // not one of ours
    }
    // One channel serves the editors of all objects, so messages about others are dropped here.
    if (id != objectID_) return;
    const int32_t sender = client_.NotificationSender();
    if (kind == kEditorClosed) {
        // Forgetting the session lets it be reported again if it reopens the object.
        std::erase(heard_, sender);
        // Several waiting editors may try at this moment; one that fails stays without the mark
        // and tries again at the next closing.
        if (heldID_.empty()) TryTake();
        return;
    }
    if (kind != kEditorOpened && kind != kEditorStillOpen) return;
    // A session already heard is neither answered nor reported again, and once 64 are listed a new
    // one is ignored as well.
    if (std::ranges::find(heard_, sender) != heard_.end() || heard_.size() >= kHeardSessionsLimit) return;
    heard_.push_back(sender);
    // The new editor learns of this one from the mark, or from this answer.
    if (kind == kEditorOpened && heldID_.empty()) Say(kEditorStillOpen);
    if (onOtherEditor_)
        onOtherEditor_(kind == kEditorOpened ? TOtherEditorEvent::Opened : TOtherEditorEvent::StillOpen,
                       database_.OtherSessions().UserOf(sender));
}

std::string ObjectEditorElsewhere(TDbHelper& client, const std::string& objectID) {
    return OtherHolderOf(client, EditingMarkName(objectID));
}

} // namespace korvo
