// Who has a map object open in his contour editor. The mark is a server
// lock of a resource of its own ("MapObjectEditors\<id>"), apart from the
// object's lock "MapObjects\<id>" that every change takes: holding the mark
// keeps nobody from changing the object, it only lets a later editor of the
// object learn whose editor came first. The server drops a mark with its
// connection.
//
// The editors of one object also speak on the channel "MapObjectEditors"
// ([kind, object ID]): an editor that opens says so (1), every other editor
// of the object then learns whose opened and, unless it holds the mark, says
// it is still open (3) so that the new one learns of it too; an editor that
// closes says so (2), and an editor still open that holds no mark takes it,
// so that while any editor is open the mark names one of them. Who spoke is
// the user the server names for the notification's session
// (TOtherSessions), never a name a client sends. Each editor hears each other
// session once. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "remote/DbClients.h"

namespace korvo {

class TGisDatabase;

// What another user's contour editor of the same object did.
enum class TOtherEditorEvent { Opened, StillOpen };

class TObjectEditingMark {
public:
    // The user the server names (empty when it names nobody).
    using TOtherEditorHandler = std::function<void(TOtherEditorEvent event, const std::string& user)>;

    // database is not owned and outlives the mark.
    explicit TObjectEditingMark(TGisDatabase& database, TOtherEditorHandler onOtherEditor = {});
    ~TObjectEditingMark() {
        Release();
        StopListening();
    }
    TObjectEditingMark(const TObjectEditingMark&) = delete;
    TObjectEditingMark& operator=(const TObjectEditingMark&) = delete;

    // Leaves the object held before and opens this one: takes its mark and
    // says so on the channel. Answers the name of the user whose editor holds
    // the mark already (this one then holds nothing), else empty. A server
    // that cannot say is logged and taken for a free mark.
    std::string Take(const std::string& objectID);
    // Leaves the mark and the object, saying so; failures are logged.
    void Release() noexcept;
    // The object whose mark this editor holds; empty when none.
    const std::string& HeldID() const noexcept { return heldID_; }
    // The object this editor has open, its mark held or not.
    const std::string& ObjectID() const noexcept { return objectID_; }

private:
    void Receive(bool remote, const Variant& data);
    void Say(int32_t kind) noexcept;
    void Listen();
    void StopListening() noexcept;
    // The mark, when free; failures are logged.
    bool TryTake() noexcept;

    TGisDatabase& database_;
    TDbClient& client_;
    TOtherEditorHandler onOtherEditor_;
    TNotificationHandler handler_;
    bool listening_ = false;
    std::string objectID_;
    std::string heldID_;
    // The sessions heard while objectID_ is open.
    std::vector<int32_t> heard_;
};

// The user whose contour editor, in another session, has the object open
// (holds its mark); empty when none or when the server cannot say.
std::string ObjectEditorElsewhere(TDbHelper& client, const std::string& objectID);

} // namespace korvo
