// Who has a map object open in his contour editor. The mark is a server
// lock of a resource of its own ("MapObjectEditors\<id>"), apart from the
// object's lock "MapObjects\<id>" that every change takes: holding the mark
// keeps nobody from changing the object, it only lets a later editor of the
// object learn whose editor came first. The server drops a mark with its
// connection. Main thread only.
#pragma once

#include <string>

namespace korvo {

class TDbHelper;

class TObjectEditingMark {
public:
    // client is not owned and outlives the mark.
    explicit TObjectEditingMark(TDbHelper& client) : client_(client) {}
    ~TObjectEditingMark() { Release(); }
    TObjectEditingMark(const TObjectEditingMark&) = delete;
    TObjectEditingMark& operator=(const TObjectEditingMark&) = delete;

    // Leaves the mark held before and takes the object's. Answers the name
    // of the user whose editor holds it already (this one then holds
    // nothing), else empty. A server that cannot say is logged and taken
    // for a free mark.
    std::string Take(const std::string& objectID);
    // Failures are logged.
    void Release() noexcept;
    // The object whose mark this editor holds; empty when none.
    const std::string& HeldID() const noexcept { return heldID_; }

private:
    TDbHelper& client_;
    std::string heldID_;
};

} // namespace korvo
