// The writer of exchange files (the format is described in XEFReaders.h).
//
// TXEFWriter takes the choices of the export wizard (TXEFExportSelection,
// TXEFExportOptions) and writes the file section by section: the header, the
// users, reference books, maps, topological relations, map objects,
// attribute data, topological links, identifier spaces, extended values and
// last the section table. The object IDs of the chosen layers are listed once
// into a ".~mo" temporary beside the target and read back by the map-object,
// attribute-data and link writers; attribute rows go through ".~sd" and link
// pairs through ".~tl" first so that their counts can precede them. All three
// are exclusive 0600 files, gone when closed, behind 512,000-byte buffers.
//
// The file itself is written to a temporary file in the target folder and
// renamed over the target only after success: a failed export leaves no new
// file and keeps an old one of that name. An error of one item gets its
// context lines ("\r\nКарта: ...") appended, is logged and stops the export.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geometry/Geomet.h"
#include "model/ObjectIDs.h"
#include "platform/Variant.h"

namespace korvo {

class TGisDatabase;
class TKorvoExtValues;
class TLog;
class TStream;
class TTheme;

constexpr int32_t XEFWriteBufferSize = 512000;
// The count label is refreshed after this many objects.
constexpr int32_t XEFCountStep = 1000;

// How the map objects of the chosen layers are exported.
enum TXEFMapObjectsMode : int {
    xmoNone = 0,   // "Не надо"
    xmoAll = 1,    // "Все"
    xmoInside = 2, // "Вписанные": those meeting VisibleRect
};

struct TXEFExportOptions {
    int MapObjects = xmoNone;
    Geomet::TDRect VisibleRect{};
    bool RasterBindings = false;
    bool SemData = false;
    bool RefbookData = false;
    bool Rights = true;
    bool TopoLinks = false;
    bool Passwords = false;
};

struct TXEFExportMap {
    std::string ID;
    std::vector<std::string> LayerIDs; // the chosen layers
};

struct TXEFExportAccount {
    std::string ID;
    uint8_t Kind = 0; // 0 user, 1 group
};

struct TXEFExportSelection {
    std::vector<TXEFExportMap> Maps;
    std::vector<std::string> Refbooks;
    std::vector<TXEFExportAccount> Accounts; // groups are written before users
};

// The steps of the wizard's step list, in writing order.
enum TXEFExportStep : int {
    xesUsers,
    xesRefbooks,
    xesMaps,
    xesRelations,
    xesMapObjects,
    xesSemData,
    xesTopoLinks,
    xesStepCount,
};

// The counters of the count label.
enum TXEFCounter : int {
    xcAccounts,
    xcRefbooks,
    xcRefbookRows,
    xcMaps,
    xcLayers,
    xcStyles,
    xcSemTables,
    xcObjects,
    xcSemRows,
    xcTopoLinks,
    xcCounterCount,
};

// The password as the file carries it: a digest ("MD5:" and 32 hex digits)
// stays, any other stored text is digested first.
std::string XEFPasswordDigest(std::string_view stored);

class TXEFWriter {
public:
    // The database, log and theme (may be nil) outlive the writer.
    TXEFWriter(TGisDatabase& database, TLog& log, TTheme* theme, TXEFExportSelection selection,
               TXEFExportOptions options);
    ~TXEFWriter();
    TXEFWriter(const TXEFWriter&) = delete;
    TXEFWriter& operator=(const TXEFWriter&) = delete;

    // Writes the file; on any failure the target is left as it was.
    void Export(const std::string& fileName);

    // Called when a step begins and ends (done false, then true).
    std::function<void(TXEFExportStep step, bool done)> OnStep;
    // Called with the count label's text.
    std::function<void(const std::string& text)> OnCount;

    const std::array<int64_t, xcCounterCount>& Counters() const noexcept { return counters_; }
    std::string CountText() const;
    // The painter values of the exported styles, by style ID.
    TKorvoExtValues& ExtValues() const noexcept { return *extValues_; }

private:
    class TImpl;
    TGisDatabase& database_;
    TLog& log_;
    TTheme* theme_;
    TXEFExportSelection selection_;
    TXEFExportOptions options_;
    std::array<int64_t, xcCounterCount> counters_{};
    std::unique_ptr<TKorvoExtValues> extValues_;
};

} // namespace korvo
