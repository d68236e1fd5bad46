// The undo framework: the class registry, undo groups and the undo file.
#include "model/UndoManagers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "base/LogFiles.h"
#include "base/ZeSysUtils.h"
#include "base/ZeSysUtilsStreams.h"
#include "platform/CodePages.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Keeps undo steps as blocks appended to a temporary file and plays back the newest on request.
// AddUndo serialises a group into a block; Undo reads the last block, rebuilds its object through
// the name registry, runs it and cuts the block off the file. The block count and the list of
// in-memory outcomes move in step with the file. OpenUndoFile has to come before the first
// recorded step, and a class has to be registered before a block naming it is read.
std::map<std::string, TUndoObjectFactory>& UndoClassRegistry() {
    static std::map<std::string, TUndoObjectFactory> registry;
    return registry;
}

// Registration runs during static initialisation, in no fixed order between source files. The
// registry is a function-local static, so it exists by the time the first registration reaches it.
struct TUndoGroupRegistration {
    TUndoGroupRegistration() {
        RegisterUndoClass("TUndoGroup", [](TNameSpace& ns) { return std::make_unique<TUndoGroup>(ns); });
    }
} const undoGroupRegistration;

constexpr char kUndoConflictText[] =
    "Откатка «%s» не выполнена: %s. Изменения другого пользователя сохранены, это действие из списка откатки "
    "убрано.";
constexpr char kUndoNothingLeftText[] =
    "Откатывать нечего: действия, откатка которых не выполнена из-за изменений другого пользователя, "
    "убраны из списка откатки.";

// An unset or empty TMPDIR falls back to /tmp. The result ends in a slash, so "/var/tmp" becomes
// "/var/tmp/" and a file name can be appended directly.
std::string UndoTempFolder() {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

void RegisterUndoClass(const std::string& name, TUndoObjectFactory factory) {
    UndoClassRegistry()[name] = std::move(factory);
}

// Reads the class name, makes an empty object from its factory and lets that object read its own
// data. A group calls back into this function for its items, so groups can nest.
std::unique_ptr<TUndoObject> ReadUndoObject(TNameSpace& nameSpace, TStream& stream) {
    const std::string name = StreamReadStr(stream);
    const auto found = UndoClassRegistry().find(name);
    if (found == UndoClassRegistry().end()) RaiseInternalError("ReadUndoObject", "Не зарегестрирован тип " + name);
    std::unique_ptr<TUndoObject> object = found->second(nameSpace);
    object->LoadFromStream(stream);
    return object;
}

void WriteUndoObject(TStream& stream, const TUndoObject& object) {
    StreamWriteStr(stream, object.UndoClassName());
    object.SaveToStream(stream);
}

void TUndoGroup::LoadFromStream(TStream& stream) {
    items_.clear();
    const int32_t count = StreamReadInteger(stream);
    // The items carry no length, so each LoadFromStream must consume exactly what its SaveToStream
    // wrote, or the next class name is read from the wrong place.
    for (int32_t i = 0; i < count; ++i) items_.push_back(ReadUndoObject(NameSpace(), stream));
}

void TUndoGroup::SaveToStream(TStream& stream) const {
    StreamWriteInteger(stream, static_cast<int32_t>(items_.size()));
    for (const auto& item : items_) WriteUndoObject(stream, *item);
}

void TUndoGroup::Undo(TNameSpace& nameSpace) {
    // An exception from one item leaves the loop, and the items after it are not undone.
    for (const auto& item : items_) item->Undo(nameSpace);
}

// ---- the manager --------------------------------------------------------------

TUndoManager::TUndoManager(TNameSpace& nameSpace) : nameSpace_(nameSpace) {}

TUndoManager::~TUndoManager() {
    try {
        CloseUndoFile();
    } catch (const std::exception& error) {
        LogException(error, "TUndoManager.Destroy");
    }
}

void TUndoManager::OpenUndoFile() {
    CloseUndoFile();
    std::string name = UndoTempFolder() + "KVUXXXXXX";
    // mkstemp replaces the six X characters in place, so name holds the real path only after this
    // call.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw EUndoManager("Не удалось создать файл откатки " + name);
    ::fchmod(fd, 0600);
    fileName_ = name;
    file_ = std::make_unique<THandleStream>(fd);
    count_ = 0;
    refused_ = 0;
}

void TUndoManager::CloseUndoFile() {
    if (file_) {
        ::close(file_->Handle());
        file_.reset();
        ::unlink(fileName_.c_str());
        fileName_.clear();
    }
    count_ = 0;
    outcomes_.clear();
    Recaption("");
}

// A description of 4 bytes with 100 bytes of data gives S = 4 + 4 + 100 = 108, and the block takes
// 116 bytes with its two copies of S. The trailing copy lets the newest block be found from the
// end of the file.
void TUndoManager::WriteBlock(const std::string& description, const std::vector<uint8_t>& data) {
    if (!file_) RaiseInternalError("TUndoManager.WriteBlock", "Файл откатки не был создан");
    // L counts the converted bytes, not the UTF-8 ones, so the conversion comes before the sizes.
    const std::string text = Utf8ToCp1251(description);
    const auto s = static_cast<int32_t>(4 + text.size() + data.size());
    // Reading a block leaves the position inside the file, so each append first moves to the end.
    file_->Seek(0, TSeekOrigin::soEnd);
    StreamWriteInteger(*file_, s);
    StreamWriteInteger(*file_, static_cast<int32_t>(text.size()));
    file_->WriteBuffer(text);
    if (!data.empty()) file_->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    StreamWriteInteger(*file_, s);
    ++count_;
    outcomes_.emplace_back();
}

int32_t TUndoManager::LastBlockSize() {
    if (!file_ || count_ == 0) return 0;
    const int64_t size = file_->Size();
    // The smallest block has no description and no data: S, L and S again, 12 bytes.
    if (size < 12) RaiseInternalError("TUndoManager.Undo", "Файл откатки повреждён");
    file_->SetPosition(size - 4);
    const int32_t s = StreamReadInteger(*file_);
    if (s < 4 || s > size - 8) RaiseInternalError("TUndoManager.Undo", "Файл откатки повреждён");
    return s;
}

void TUndoManager::ReadLastBlock(std::string& description, std::vector<uint8_t>& data) {
    const int32_t s = LastBlockSize();
    const int64_t start = file_->Size() - s - 8;
    file_->SetPosition(start);
    if (StreamReadInteger(*file_) != s) RaiseInternalError("TUndoManager.Undo", "Файл откатки повреждён");
    const int32_t l = StreamReadInteger(*file_);
    if (l < 0 || l > s - 4) RaiseInternalError("TUndoManager.Undo", "Файл откатки повреждён");
    std::string text(static_cast<size_t>(l), '\0');
    if (l > 0) file_->ReadBuffer(text.data(), l);
    description = Cp1251ToUtf8(text);
    data.resize(static_cast<size_t>(s - 4 - l));
    if (!data.empty()) file_->ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
}

void TUndoManager::AddUndo(const std::string& description, std::unique_ptr<TUndoObject> group) {
    if (!recording_ || !group) return;
    TMemoryStream stream;
    WriteUndoObject(stream, *group);
    const std::string_view bytes = stream.View();
    WriteBlock(description, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // WriteBlock has just added an empty outcome for this block; the group's own takes its place.
    outcomes_.back() = std::move(group->Outcome);
    Recaption(description);
}

void TUndoManager::Undo() {
    if (recording_ && count_ == 0 && refused_ > 0) throw EUndoManager(kUndoNothingLeftText);
    if (!recording_ || count_ == 0) return;
    // While this is false, AddUndo drops what it is given and a nested Undo returns at once, so
    // edits made by the undo do not become new steps.
    recording_ = false;
    try {
        std::string description;
        std::vector<uint8_t> data;
        ReadLastBlock(description, data);
        TMemoryStream stream;
        if (!data.empty()) stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
        stream.SetPosition(0);
        const std::unique_ptr<TUndoObject> object = ReadUndoObject(nameSpace_, stream);
        // The outcome is moved in only after the block was read, so a read failure leaves it in
        // the list.
        object->Outcome = std::move(outcomes_.back());
        try {
            object->Undo(object->NameSpace());
        } catch (const EUndoConflict& conflict) {
            // It could never be undone now: the step goes, the others stay reachable.
            DropLastBlock();
            ++refused_;
            Recaption(GetLastCaption());
            throw EUndoConflict(Format(kUndoConflictText, {description, conflict.what()}));
        } catch (...) {
            // The block stays, so its outcome goes back beside it and a later attempt can run the
            // same checks.
            outcomes_.back() = std::move(object->Outcome);
            throw;
        }
        // Only an undo that went through gives its block up.
        DropLastBlock();
    } catch (...) {
        recording_ = true;
        throw;
    }
    recording_ = true;
    Recaption(GetLastCaption());
}

void TUndoManager::DropLastBlock() {
    // The size is read from the block's trailer, so this comes before the count goes down:
    // LastBlockSize returns 0 once count_ is 0. A file of 200 bytes with S = 108 shrinks to 84.
    file_->SetSize(file_->Size() - LastBlockSize() - 8);
    --count_;
    outcomes_.pop_back();
}

std::string TUndoManager::GetLastCaption() {
    if (count_ == 0) return {};
    std::string description;
    std::vector<uint8_t> data;
    ReadLastBlock(description, data);
    return description;
}

void TUndoManager::SetUndoAction(TUndoAction* action) {
    action_ = action;
    // Unbinding leaves the old action's caption as it was.
    if (action_) Recaption(GetLastCaption());
}

void TUndoManager::Recaption(const std::string& description) {
    if (!action_) return;
    std::string caption = action_->Caption();
    // Cutting at the first blank removes the previous description, so "Undo Move" becomes "Undo"
    // before the new one is added.
    if (const size_t blank = caption.find(' '); blank != std::string::npos) caption.resize(blank);
    if (!description.empty()) caption += " " + description;
    action_->SetCaption(caption);
}

} // namespace korvo
