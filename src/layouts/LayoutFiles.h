// The layout document without its window: the defaults of a new document,
// the refinement of its print parameters from the printer preferences, and
// the one file form of print layouts ("*.afr") and pictures ("*.alp"):
//
//   version      uint16, the current StreamVersion when written
//   legacy tree  layouts of versions 268 .. 273 only: a node tree, skipped
//   page setup   layouts of version 266 and later: the 22 packed bytes
//   picture      the vector picture stream
//   modules      version 278 and later: the module store of the document's
//                scripting engine
//
// The file does not tell its kind: reader and writer take it from the
// picture source (IsLayout). A newer version is read like the current one.
// The designer window calls TLayoutDocument for its file commands.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "figures/VectImages.h"
#include "layouts/PrintParams.h"

namespace korvo {

class TStream;
class TScriptingEngine;
class TSimpleEngineStorage;
class TPrinterInfo;
class TPrinterList;
class TUserPrefs;

// Versions at which the parts of the file appear.
constexpr uint16_t kLayoutPageSetupVersion = 266;
constexpr uint16_t kLayoutLegacyTreeFirst = 268, kLayoutLegacyTreeLast = 273;
constexpr uint16_t kLayoutModulesVersion = 278;
// Nesting of the legacy node tree that a reader follows; deeper trees are damaged.
constexpr int kLayoutLegacyTreeMaxDepth = 64;

// The defaults of a new window: page setup 0, the page the paper of the
// current printer (or of the virtual A4 printer; A4 portrait when a paper
// dimension is 0), multipliers 1, margins the printer's unprintable edges,
// the printing switches off but band printing on the printer's context.
void InitNewLayoutPrintParams(TLayoutPrintParams& params, TPrinterList& printers);
// The picture's frame (0, 0)-(PageSizeX, PageSizeY).
void SetPictureFrameFromPage(TVectImage& picture, const TLayoutPrintParams& params);
// With a current printer and preferences: that printer's saved settings,
// and the page its paper less the margins; otherwise multipliers 1 and no
// margins, the page size kept.
void RefineLayoutPrintParams(TLayoutPrintParams& params, TPrinterList& printers, TUserPrefs* prefs);

// The common step after the page setup was changed from scripts: for kinds
// 1 .. 5 the page becomes the kind's entry at PageFormatIndex (for kind 1 the
// papers of printer), swapped for landscape; kind 0, or an index the table
// does not hold, keeps the size.
void ApplyPageSetupFormat(TLayoutPrintParams& params, TPrinterInfo* printer);
// A page size set from scripts: when it differs, kind and index become 0 first.
void SetLayoutPageSize(TLayoutPrintParams& params, double sizeX, double sizeY);

// Reads one legacy node and everything below it: four strings of an int32
// length and that many bytes, one byte, an int16 child count, the children.
// Lengths are checked against the bytes left; nesting deeper than
// kLayoutLegacyTreeMaxDepth raises EReadError.
void SkipLegacyLayoutTree(TStream& stream);

// The empty module store: no modules, an empty root folder, no autostart.
void WriteEmptyModuleStore(TStream& stream);

// Writes a document: the current StreamVersion, the page setup (layouts),
// the picture and the module store (modules nil: the empty store).
void WriteLayoutStream(TStream& stream, bool isLayout, const TLayoutPrintParams& params,
                       const TVectImage& picture, const TSimpleEngineStorage* modules);

// What a document stream held besides the picture.
struct TLayoutStreamInfo {
    uint16_t Version = 0;
    bool PageSetupRead = false;
    bool ModulesRead = false;
};

// Reads a document stream into parts the caller has made for it: the page
// setup into the first five fields of params, the picture (cleared first),
// the modules into the engine's simple storage (engine nil: the module block
// is not read). StreamVersion is the stored version while reading and is
// restored afterwards, also on failure; a failure leaves the parts half read.
TLayoutStreamInfo ReadLayoutStream(TStream& stream, bool isLayout, TLayoutPrintParams& params,
                                   TVectImage& picture, TScriptingEngine* engine);

// One document of a designer window: its picture, print parameters and
// script engine (all the window's), the file name and the modified flag.
// The kind comes from the picture's figure source (none: a picture in the
// own format).
class TLayoutDocument {
public:
    // engine may be nil: the document has no modules of its own.
    TLayoutDocument(TVectImage& picture, TLayoutPrintParams& params, TScriptingEngine* engine)
        : picture_(picture), params_(params), engine_(engine) {}
    TLayoutDocument(const TLayoutDocument&) = delete;
    TLayoutDocument& operator=(const TLayoutDocument&) = delete;

    bool IsLayout() const;
    bool IsOwnFormat() const;
    const std::string& FileName() const noexcept { return fileName_; }
    bool Modified() const noexcept { return modified_; }
    void SetModified(bool modified) noexcept { modified_ = modified; }

    // Called on a successful read just before the picture's figures are
    // replaced: the window drops its selection and undo list there.
    std::function<void()> OnReplacing;

    // The file is read whole into scratch parts that replace the document's
    // only when everything was read: a failure changes nothing of the
    // document. Then, for pictures, page format 0 and the page the picture's
    // frame; the modified flag cleared (own format), the name kept, and the
    // modules marked for automatic start started.
    void LoadFromFile(const std::string& fileName);
    // Writes to a temporary file beside fileName that is renamed over it;
    // on success the modified flag is cleared (own format) and the name kept.
    void SaveToFile(const std::string& fileName);
    // After a page-setup change from scripts: the modified flag is set and
    // the page follows the format kind (ApplyPageSetupFormat).
    void PageSetupChanged(TPrinterInfo* printer);
    // Clears the picture, forgets the file name, clears the modified flag
    // (own format); print parameters and modules stay.
    void NewDocument();

private:
    TVectImage& picture_;
    TLayoutPrintParams& params_;
    TScriptingEngine* engine_;
    std::string fileName_;
    bool modified_ = false;
};

} // namespace korvo
