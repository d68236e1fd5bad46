// Saving and loading the UI context states through the add-on data.
#include "desktop/UIContextStates.h"

#include <exception>
#include <limits>
#include <span>
#include <vector>

#include "base/LogFiles.h"
#include "base/ZeSysUtilsStreams.h"
#include "geometry/Geomet.h"
#include "model/StoredObjects.h"
#include "platform/AppExceptions.h"
#include "platform/CodePages.h"
#include "platform/Streams.h"
#include "remote/DbClients.h"

namespace korvo {

namespace {

// The error goes to the application's handler, or to the error log.
void ReportUIContextStateError(const std::exception& error) {
    if (!CallAppExceptionHook(error)) LogError(error.what());
}

// A 32-bit length, then the bytes.
void WriteUIContextStatePart(TStream& stream, std::string_view bytes) {
    // The length field is a signed 32-bit integer, so a larger size would wrap, possibly to a
    // negative length that the reader rejects. The throw comes before any byte of this part is
    // written.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EWriteError("UI context state too large");
    StreamWriteInteger(stream, static_cast<int32_t>(bytes.size()));
    stream.WriteBuffer(bytes);
}

// A 32-bit length checked against the bytes left, then the bytes.
std::string ReadUIContextStatePart(TStream& stream, std::string_view what) {
    const int32_t length = StreamReadInteger(stream);
    CheckStreamCount(stream, length, 1, what);
    std::string bytes;
    StreamAppendBytes(stream, bytes, length);
    return bytes;
}

// The span points into the stream's own memory, so use it only while the stream lives and is not
// written to.
std::span<const uint8_t> BytesOf(TMemoryStream& stream) {
    return {stream.Memory(), static_cast<size_t>(stream.Size())};
}

} // namespace

// A state that keeps this empty body still gets a block: its name, then a data length of 0.
void TUIContextState::SaveToStream(TStream&) {}

void TUIContextState::LoadFromStream(TStream&) {}

TUIContextStateList::TUIContextStateList(TDbClient& dbClient) : TRefObjectList(true), dbClient_(dbClient) {}

void TUIContextStateList::SetProject(std::string_view projectID) {
    projectID_ = std::string(projectID.substr(0, StoredObjectIDLength));
    // The user is read here only. Save and Load use the key as built, so SetProject must run
    // before them, and again after a change of user.
    storageKey_ = dbClient_.CurrentUserID + "\\" + projectID_ + "\\" + std::string(kUIContextStateKey);
}

void TUIContextStateList::BeforeLoad() {
    for (int i = 0; i < Count(); ++i)
        State(i)->BeforeLoad();
}

void TUIContextStateList::AfterSave() {
    for (int i = 0; i < Count(); ++i)
        State(i)->AfterSave();
}

void TUIContextStateList::Save() {
    try {
        TMemoryStream block;
        StreamWriteSmallInt(block, static_cast<int16_t>(Geomet::StreamVersion));
        for (int i = 0; i < Count(); ++i) {
            TUIContextState* const state = State(i);
            // Each state writes to its own stream because its byte count must precede its data in
            // the block.
            TMemoryStream data;
            state->SaveToStream(data);
            WriteUIContextStatePart(block, Utf8ToCp1251(state->Name()));
            WriteUIContextStatePart(block, data.View());
        }
        // The stored entry is touched only once the whole block is built, so a state that throws
        // while saving leaves the previous entry as it was.
        if (dbClient_.AddonData.IsExists(storageKey_)) {
            dbClient_.AddonData.Update(storageKey_, BytesOf(block));
        } else {
            dbClient_.AddonData.Append(storageKey_, BytesOf(block));
        }
    } catch (const std::exception& error) {
        ReportUIContextStateError(error);
    }
}

void TUIContextStateList::Load() {
    try {
        const std::vector<uint8_t> bytes = dbClient_.AddonData.Get(storageKey_);
        if (bytes.empty()) return;
        TMemoryStream block;
        block.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        block.SetPosition(0);
        const Geomet::TStreamVersionSaver version(static_cast<uint16_t>(StreamReadSmallInt(block)));
        // A state named "A" with 3 data bytes takes 4 + 1 + 4 + 3 = 12 bytes; after the 2 version
        // bytes the position is 14, the block's size, and the loop ends.
        while (block.Position() < block.Size()) {
            const std::string name = Cp1251ToUtf8(ReadUIContextStatePart(block, "state name length"));
            // Read before the lookup, so that skipping an unknown name still leaves the position
            // at the next state.
            const std::string data = ReadUIContextStatePart(block, "state data length");
            TUIContextState* const state = FindState(name);
            if (!state) continue;
            // A separate stream keeps a state that reads too few bytes from shifting the ones
            // after it.
            TMemoryStream stream;
            stream.WriteBuffer(data);
            stream.SetPosition(0);
            state->LoadFromStream(stream);
        }
    } catch (const std::exception& error) {
        ReportUIContextStateError(error);
    }
}

TUIContextState* TUIContextStateList::FindState(std::string_view name) const {
    // With two states of one name, Load hands both blocks to the first, the later block last.
    for (int i = 0; i < Count(); ++i)
        if (State(i)->Name() == name) return State(i);
    return nullptr;
}

} // namespace korvo
