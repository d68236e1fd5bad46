// The check of a modules' folder tree, walking the stream without building
// it, and a module's record with its content left out.
#include "remote/ModuleLayouts.h"

#include <exception>

#include "base/ZeSysUtilsStreams.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace korvo {

namespace {

// Checks serialised module folder trees by reading past them, and cuts the content off module
// records. The walk calls itself for a nested folder with depth one higher, and the depth limit
// bounds that recursion. ReadsAsModuleFolderTree turns a throw from the walk into false, while
// ModuleRecordWithoutContent turns a failed read of the record's head into no bytes.
void SkipModuleFolder(TStream& stream, int depth) {
    if (depth >= MaxModuleFolderDepth) throw EReadError("Module folders nested too deep in stream");
    StreamReadStr(stream);
    const int32_t count = StreamReadInteger(stream);
    CheckStreamCount(stream, count, ModuleFolderElementBytes, "module folder element count");
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t tag = StreamReadByte(stream);
        if (tag == ModuleFolderTagModule)
            StreamReadStr(stream);
        else if (tag == ModuleFolderTagFolder)
            SkipModuleFolder(stream, depth + 1);
        else
            throw EReadError("Unknown module folder element");
    }
}

} // namespace

bool IsModulesLayoutKey(std::string_view key) {
    return SameText(key, ModulesLayoutKey);
}

bool ReadsAsModuleFolderTree(std::span<const uint8_t> bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    try {
        SkipModuleFolder(stream, 0);
    } catch (const std::exception&) {
        return false;
    }
    // Trailing bytes fail the check: a root with an empty name and count 0 takes 1 + 4 = 5 bytes,
    // so a sixth byte leaves position 5 against size 6.
    return stream.Position() == stream.Size();
}

std::vector<uint8_t> ModuleRecordWithoutContent(std::span<const uint8_t> record) {
    TMemoryStream stream;
    stream.WriteBuffer(record.data(), static_cast<int64_t>(record.size()));
    stream.SetPosition(0);
    try {
        StreamReadStr(stream);
        StreamReadByte(stream);
        StreamReadStr(stream);
    } catch (const std::exception&) {
        return {};
    }
    // The head as it came, then an empty content.
    std::vector<uint8_t> bytes(record.begin(), record.begin() + stream.Position());
    // Four zero bytes are the Int32 count 0, so the result keeps the shape of a record.
    bytes.insert(bytes.end(), 4, 0);
    return bytes;
}

} // namespace korvo
