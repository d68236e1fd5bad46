// Layout and picture files: defaults, refinement, the stream reader and
// writer, and the document that reads into scratch parts before it replaces
// its own.
#include "layouts/LayoutFiles.h"

#include <memory>
#include <vector>

#include "base/ZeSysUtilsStreams.h"
#include "geometry/Geomet.h"
#include "layouts/PageFormats.h"
#include "layouts/PrinterLists.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/SystemServices.h"
#include "scripting/ScriptingEngines.h"

namespace korvo {

using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// Moves layout and picture documents between streams and live objects, and works out page sizes
// from printers and format tables. WriteLayoutStream and ReadLayoutStream agree on one order of
// parts: version, page setup, picture, modules; the stored version tells the reader which of them
// to expect. TLayoutDocument builds on both: loading fills scratch objects and moves their
// contents over at the end, saving composes the whole file in memory first. The page functions
// change only the parameters passed to them.
constexpr double kLayoutA4Width = 0.21, kLayoutA4Height = 0.297;

// The five fields land in params only when all 22 bytes were there.
void ReadLayoutPageSetup(TStream& stream, TLayoutPrintParams& params) {
    TLayoutPrintParams read;
    // The order and widths of these reads are the file format: 1 + 1 + 4 + 8 + 8 bytes make the
    // 22.
    read.PageOrientation = StreamReadByte(stream);
    read.PageFormat = StreamReadByte(stream);
    read.PageFormatIndex = StreamReadInteger(stream);
    read.PageSizeX = StreamReadDouble(stream);
    read.PageSizeY = StreamReadDouble(stream);
    CopyPageSetup(read, params);
}

// One legacy node's own fields; its child count.
int16_t ReadLegacyLayoutNode(TStream& stream) {
    for (int i = 0; i < 4; ++i) {
        const int32_t length = StreamReadInteger(stream);
        // The check has to precede the seek, as a damaged length could otherwise move the position
        // backwards or beyond the end.
        CheckStreamCount(stream, length, 1, "legacy node text length");
        stream.Seek(length, TSeekOrigin::soCurrent);
    }
    StreamReadByte(stream);
    return StreamReadSmallInt(stream);
}

} // namespace

void InitNewLayoutPrintParams(TLayoutPrintParams& params, TPrinterList& printers) {
    // Everything is reset first, so fields not assigned below hold the structure's defaults and
    // nothing of an earlier document.
    params = TLayoutPrintParams();
    TPrinterInfo* const printer = printers.GetCurrentOrVirtual();
    const TDPoint paper = printer ? printer->GetPaperSize() : TDPoint{0, 0};
    // One missing dimension is enough to drop both, so a printer's width is never paired with the
    // A4 height.
    if (paper.X == 0 || paper.Y == 0) {
        params.PageSizeX = kLayoutA4Width;
        params.PageSizeY = kLayoutA4Height;
    } else {
        params.PageSizeX = paper.X;
        params.PageSizeY = paper.Y;
    }
    const TUnprintableMargins margins = GetPrinterUnprintableMargins(printer);
    // Y grows upwards, so the first Y margin is the bottom one and the second the top one.
    params.MarginX1 = margins.Left;
    params.MarginY1 = margins.Bottom;
    params.MarginX2 = margins.Right;
    params.MarginY2 = margins.Top;
}

void SetPictureFrameFromPage(TVectImage& picture, const TLayoutPrintParams& params) {
    picture.SetMargins(TDRect{0, 0, params.PageSizeX, params.PageSizeY});
}

void RefineLayoutPrintParams(TLayoutPrintParams& params, TPrinterList& printers, TUserPrefs* prefs) {
    TPrinterInfo* const printer = printers.Current();
    if (printer && prefs) {
        // The saved settings bring the margins, so they must be loaded before the subtraction:
        // paper 0.21 wide with margins 0.01 and 0.02 leaves a page of 0.18.
        LoadPrintSettings(prefs, printer->Name(), params);
        const TDPoint paper = printer->GetPaperSize();
        params.PageSizeX = paper.X - params.MarginX1 - params.MarginX2;
        params.PageSizeY = paper.Y - params.MarginY1 - params.MarginY2;
        return;
    }
    params.ScaleX = params.ScaleY = 1.0;
    params.MarginX1 = params.MarginY1 = params.MarginX2 = params.MarginY2 = 0;
}

void ApplyPageSetupFormat(TLayoutPrintParams& params, TPrinterInfo* printer) {
    if (params.PageFormat == zepfCustom) return;
    const TPageFormatList formats = params.PageFormat == zepfFromPrinter
                                        ? PrinterPageFormats(printer)
                                        : FixedPageFormats(params.PageFormat);
    // The negative test comes before the cast, which would turn -1 into a huge unsigned number.
    if (params.PageFormatIndex < 0 || size_t(params.PageFormatIndex) >= formats.size()) return;
    const TPageFormatEntry& entry = formats[size_t(params.PageFormatIndex)];
    const TDPoint size = OrientedPageSize({entry.Width, entry.Height}, params.PageOrientation);
    params.PageSizeX = size.X;
    params.PageSizeY = size.Y;
}

void SetLayoutPageSize(TLayoutPrintParams& params, double sizeX, double sizeY) {
    // Setting the size the page already has keeps its named format; the comparison is exact, so
    // even a tiny difference makes the format custom.
    if (sizeX == params.PageSizeX && sizeY == params.PageSizeY) return;
    params.PageFormat = zepfCustom;
    params.PageFormatIndex = 0;
    params.PageSizeX = sizeX;
    params.PageSizeY = sizeY;
}

void SkipLegacyLayoutTree(TStream& stream) {
    // Children still to read at each open level; the root is level 1.
    std::vector<int16_t> pending;
    // A virtual parent with one child stands for the root, so the root passes through the same
    // loop as the other nodes. A root with two leaves runs through [1], [0, 2], [0, 1], [0, 0] and
    // then empties.
    pending.push_back(1);
    while (!pending.empty()) {
        if (pending.back() <= 0) {
            pending.pop_back();
            continue;
        }
        // The child is counted off before it is read, because the push below makes another level
        // the last one.
        --pending.back();
        const int16_t children = ReadLegacyLayoutNode(stream);
        // A leaf opens no level, and a negative count is treated like zero.
        if (children <= 0) continue;
        // Checked before the push: a node on level 64 may still be read, but raises if it has
        // children.
        if (int(pending.size()) >= kLayoutLegacyTreeMaxDepth)
            throw EReadError("Макет повреждён: вложенность узлов больше " +
                             std::to_string(kLayoutLegacyTreeMaxDepth));
        pending.push_back(children);
    }
}

// These values must match what the module storage reads, since ReadLayoutStream hands them to its
// LoadFromStream.
void WriteEmptyModuleStore(TStream& stream) {
    StreamWriteInteger(stream, 0); // modules
    StreamWriteStr(stream, "");    // root folder: name
    StreamWriteInteger(stream, 0); // and its elements
    StreamWriteStr(stream, "");    // autostart list
}

void WriteLayoutStream(TStream& stream, bool isLayout, const TLayoutPrintParams& params,
                       const TVectImage& picture, const TSimpleEngineStorage* modules) {
    // The current version goes first, which commits the parts below to their current form.
    StreamWriteSmallInt(stream, int16_t(Geomet::StreamVersion));
    if (isLayout) {
        const auto setup = PageSetupBytes(params);
        stream.WriteBuffer(setup.data(), int64_t(setup.size()));
    }
    picture.SaveToStream(stream);
    // The module part is written even without modules, because a reader with an engine expects it
    // at this version.
    if (modules)
        modules->SaveToStream(stream);
    else
        WriteEmptyModuleStore(stream);
}

TLayoutStreamInfo ReadLayoutStream(TStream& stream, bool isLayout, TLayoutPrintParams& params,
                                   TVectImage& picture, TScriptingEngine* engine) {
    TLayoutStreamInfo info;
    // The number is stored in 16 bits and taken as unsigned, so values from 32768 up do not turn
    // negative and pass for old versions.
    const auto version = uint16_t(StreamReadSmallInt(stream));
    info.Version = version;
    const Geomet::TStreamVersionSaver versionSaver(version);
    if (isLayout) {
        // A layout of version 270 holds tree, page setup and picture; one of 266 has no tree, and
        // one of 265 goes straight to the picture.
        if (version >= kLayoutLegacyTreeFirst && version <= kLayoutLegacyTreeLast)
            SkipLegacyLayoutTree(stream);
        if (version >= kLayoutPageSetupVersion) {
            ReadLayoutPageSetup(stream, params);
            info.PageSetupRead = true;
        }
    }
    picture.LoadFromStream(stream);
    // The modules come last, so leaving them unread without an engine disturbs no other part.
    if (version >= kLayoutModulesVersion && engine) {
        engine->SimpleStorage().LoadFromStream(stream);
        info.ModulesRead = true;
    }
    return info;
}

// ---- TLayoutDocument

bool TLayoutDocument::IsLayout() const {
    const TPictureSource* const source = picture_.FigureSource();
    return source && source->IsLayout;
}

bool TLayoutDocument::IsOwnFormat() const {
    const TPictureSource* const source = picture_.FigureSource();
    return !source || source->IsOwnFormat;
}

void TLayoutDocument::LoadFromFile(const std::string& fileName) {
    TMemoryStream file;
    file.LoadFromFile(fileName);
    const bool isLayout = IsLayout();

    TVectImage picture;
    picture.SetFigureSource(picture_.FigureSource());
    // A copy of the current parameters; only the page setup fields are taken back from it later.
    TLayoutPrintParams params = params_;
    ComPtr<TScriptingEngine> engine;
    // A scratch engine exists only when the document has one, so ModulesRead also implies that
    // engine_ is set.
    if (engine_)
        engine = ComPtr<TScriptingEngine>(new TScriptingEngine(engine_->Site(), engine_->AccessControl()));
    const TLayoutStreamInfo info = ReadLayoutStream(file, isLayout, params, picture, engine.Get());
    // The scratch store written out once more holds only the modules that read.
    TMemoryStream modules;
    if (info.ModulesRead) {
        engine->SimpleStorage().SaveToStream(modules);
        // Rewound for the load further down, which would otherwise start at the end.
        modules.SetPosition(0);
    }

    if (OnReplacing) OnReplacing();
    // Taken from the back, so that no figure list is shifted.
    std::vector<std::unique_ptr<TFigure>> figures;
    // Figures A, B, C are extracted as C, B, A, and the reverse walk below adds them as A, B, C
    // again. In between the vector owns them, so an exception frees them.
    while (picture.Count() > 0)
        figures.push_back(picture.Extract(picture.Count() - 1));
    picture_.Clear();
    for (auto figure = figures.rbegin(); figure != figures.rend(); ++figure)
        picture_.Add(std::move(*figure));
    picture_.SetMargins(picture.Margins());
    if (info.PageSetupRead) CopyPageSetup(params, params_);
    if (info.ModulesRead) engine_->SimpleStorage().LoadFromStream(modules);
    // Uses the margins just copied into picture_, so it must stay behind SetMargins.
    if (!isLayout) {
        params_.PageFormat = zepfCustom;
        params_.PageSizeX = picture_.Margins().Width();
        params_.PageSizeY = picture_.Margins().Height();
    }
    if (IsOwnFormat()) modified_ = false;
    fileName_ = fileName;
    // Runs last, so that the started modules find the new picture, page and file name in place.
    if (engine_) engine_->RunAutostartModules();
}

void TLayoutDocument::SaveToFile(const std::string& fileName) {
    // Composed in memory first: if writing a part raises, the existing file has not been touched.
    TMemoryStream stream;
    WriteLayoutStream(stream, IsLayout(), params_, picture_, engine_ ? &engine_->SimpleStorage() : nullptr);
    ReplaceFileContents(fileName, stream.View(), TNewFileMode::Plain);
    // Reached only after the file was replaced, so a failed save keeps the modified flag and the
    // old name.
    if (IsOwnFormat()) modified_ = false;
    fileName_ = fileName;
}

void TLayoutDocument::PageSetupChanged(TPrinterInfo* printer) {
    modified_ = true;
    ApplyPageSetupFormat(params_, printer);
}

void TLayoutDocument::NewDocument() {
    // Called before the figures go, as in LoadFromFile, so that the window can drop its references
    // to them.
    if (OnReplacing) OnReplacing();
    picture_.Clear();
    fileName_.clear();
    if (IsOwnFormat()) modified_ = false;
}

} // namespace korvo
