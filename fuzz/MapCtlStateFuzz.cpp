// The map control's saved state (its properties as a stream, as a host keeps
// them): any bytes load or are refused with an error and change nothing;
// what loads saves again, and the saved state loads back into the same
// saved state. The control opens nothing while it loads.
#include <QApplication>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "mapcontrol/KorvoMapCtlControls.h"
#include "mapcontrol/MapCtlProgConfigs.h"
#include "platform/ComStreams.h"

using namespace korvo;

namespace {

// The control's files in a folder of the run's own.
const fuzz::TScratchFolder& Folder() {
    static const fuzz::TScratchFolder folder("mapctl");
    return folder;
}

// One control for the run, in its host's application, made once as a host
// makes them; both go before the module's statics, as a host ends.
struct TRun {
    QApplication* Application = nullptr;
    TKorvoMapCtlControl* Control = nullptr;
};

TRun& Run() {
    static TRun run;
    return run;
}

void EndRun() {
    if (Run().Control) Run().Control->Release();
    delete Run().Application;
}

void EnsureApplication() {
    if (Run().Application) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "KORVO_COMMON_DATA"})
        setenv(name, Folder().Path().c_str(), 1);
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    Run().Application = new QApplication(argc, argv);
    StartUpMapCtlLibrary();
    EnsureMapCtlGuiStartup();
    Run().Control = new TKorvoMapCtlControl();
    Run().Control->AddRef();
    std::atexit(EndRun);
}

TKorvoMapCtlControl& Control() {
    EnsureApplication();
    return *Run().Control;
}

ComPtr<IStream> StreamOf(std::string_view bytes) {
    ComPtr<IStream> stream = CreateStreamOnMemory();
    fuzz::Require(stream->Write(bytes.data(), uint32_t(bytes.size()), nullptr) == S_OK,
                  "a stream of the bytes");
    fuzz::Require(stream->Seek(0, STREAM_SEEK_SET, nullptr) == S_OK, "a stream from its start");
    return stream;
}

// The control's saved state; the property fails when it cannot be saved.
std::string Saved() {
    const ComPtr<IStream> stream = CreateStreamOnMemory();
    fuzz::Require(static_cast<IPersistStreamInit&>(Control()).Save(stream.Get(), true) == S_OK,
                  "what the control holds saves");
    STATSTG stat;
    fuzz::Require(stream->Stat(&stat, 0) == S_OK && stream->Seek(0, STREAM_SEEK_SET, nullptr) == S_OK,
                  "the saved stream reads back");
    std::string bytes(size_t(stat.Size), '\0');
    uint32_t read = 0;
    fuzz::Require(stream->Read(bytes.data(), uint32_t(bytes.size()), &read) == S_OK && read == bytes.size(),
                  "the saved stream reads back");
    return bytes;
}

HRESULT Load(std::string_view bytes) {
    return static_cast<IPersistStreamInit&>(Control()).Load(StreamOf(bytes).Get());
}

} // namespace

std::vector<std::string> fuzz::Seeds() {
    return {
        // What a new control saves, and values of every kind.
        "SpatialServer\t\nSpatialDbID\t\nSpatialLogonName\t\nSemDataLocation\t\nSemDataLogonMode\t0\n"
        "SemDataLogonName\t\nRastersLocation\t\nProjectID\t\nMapWindowMode\t2\nContextPaneVisible\tFalse\n"
        "DbActive\tFalse\nProjectActive\tFalse\n",
        "SpatialServer\thost:4000%09x%25\nSpatialDbID\t{1-2}\nProjectID\t" + std::string(300, 'P') +
            "\nDbActive\tTrue\nProjectActive\t-1\nMapWindowMode\t1\n",
        // Enumerations out of their byte, and their low bytes.
        "MapWindowMode\t200\n",
        "SemDataLogonMode\t255\n",
        "SemDataLogonMode\t-1\nSpatialServer\tx\n",
        "MapWindowMode\t300\n",
        "MapWindowMode\t2147483647\n",
        // Text where numbers and booleans go, escapes cut short, no line ends.
        "MapWindowMode\tview\n",
        "DbActive\tmaybe\n",
        "SpatialServer\t%\nSpatialDbID\t%4\nRastersLocation\t%zz%0D%0A",
        "ProjectID\t\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB5\xD0\xBA\xD1\x82\xD1\x8B",
    };
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string before = Saved();
    if (Failed(Load(bytes))) {
        fuzz::Require(Saved() == before, "a refused state changes nothing");
        return 0;
    }
    fuzz::Require(!Control().Control().Loading(), "loading ends");
    const std::string saved = Saved();
    fuzz::Require(Load(saved) == S_OK, "a saved state loads");
    fuzz::Require(Saved() == saved, "a saved state loads back into itself");
    return 0;
}
