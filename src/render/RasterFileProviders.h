// Raster tiles made visible. TKorvoRasterFileProvider is the raster file
// provider of an open database: raster files live in a folder of the
// workstation or in the database's raster folder on the server machine,
// reached through the server's remote file access (TRemoteFileStream). The
// database sets both folders and the remote access when its session comes
// up and drops the remote access when it goes down.
//
// TLargeRaster is one raster file georeferenced onto a rectangle of the map;
// it is painted window by window and band by band through the world
// transform of the device context (TLargeRasterPainter, or the GDI+ band
// loop), so that only the part of the image on screen is read, about ten
// million bytes of section at a time. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/RefObjects.h"
#include "geometry/Geomet.h"
#include "geometry/GeometAffine.h"
#include "platform/DriveMap.h"
#include "remote/KorvoServerTlb.h"
#include "render/DeviceInfos.h"
#include "render/RasterFiles.h"

namespace korvo {

class TLargeRaster;

// ---- Program options the raster painting reads --------------------------------

// "View\UseGdiPlus": TLargeRaster::Paint draws through the GDI+ band loop.
// "Rasters\Transparent": what the map painters pass as Transparent.
// "View\ShowVertexes": the map views mark the vertices of visible shapes.
// "View\VertexThick": the pen width of those marks in pixels.
// "View\DrawTextMode": texts draw in the draw-text mode and labels are not preloaded.
// "View\DisableStandardMethodFill", "View\DisableTextMethodFill",
// "View\DisableSymbolMethodFill", "View\AutoGeneralization" and the print
// fill quality: the drawing settings of ProgramPaintOptions.
// RenderEngine: the render-engine switch of the main form (the map window's
// incremental painter installs the GDI+ engine while it is on).
// The program's options fill them; until then they hold the defaults below.
struct TRasterProgramOptions {
    bool UseGdiPlus = false;
    bool TransparentRasters = false;
    bool ShowVertexes = false;
    int32_t VertexThick = 1;
    int32_t DrawTextMode = 0;
    bool DisableStandardMethodFill = false;
    bool DisableTextMethodFill = false;
    bool DisableSymbolMethodFill = false;
    bool AutoGeneralization = true;
    uint8_t PrintVectorFill = 2;
    bool RenderEngine = true;
};
const TRasterProgramOptions& RasterProgramOptions();
void SetRasterProgramOptions(const TRasterProgramOptions& options);
// The default paint options: cleared, with the drawing settings of the
// program options; Quality 2 on screen, the print fill quality for printing.
TPaintOptions ProgramPaintOptions(bool forPrinting);

// ---- The provider of the database ------------------------------------------------

class TKorvoRasterFileProvider : public TRasterFileProvider {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    const std::string& LocalFolder() const noexcept { return localFolder_; }
    const std::string& ServerFolder() const noexcept { return serverFolder_; }
    IKorvoServerRemoteComputer* RemoteFiles() const noexcept { return remoteFiles_.Get(); }

    void SetFolders(std::string localFolder, std::string serverFolder);
    // nil drops the remote access.
    void SetRemoteFiles(ComPtr<IKorvoServerRemoteComputer> remoteFiles);
    // Local names with a drive go through this map ("C:" = "/" by default).
    const TDriveMap& DriveMap() const noexcept { return driveMap_; }
    void SetDriveMap(TDriveMap driveMap) { driveMap_ = std::move(driveMap); }
    // The clock of the retries of OpenStream (steady_clock when empty) and
    // the pause between two attempts; for tests.
    void SetClock(TClock clock) { clock_ = std::move(clock); }
    void SetRetryPause(std::chrono::milliseconds pause) { retryPause_ = pause; }

    // Local files are used without remote access, without a server folder,
    // or whenever a local folder is set.
    bool UsesLocalFiles() const noexcept {
        return !remoteFiles_ || serverFolder_.empty() || !localFolder_.empty();
    }
    // A drive or network path ("c:", two backslashes) as it is; any other
    // name under the local folder (local files) or the server folder.
    std::string ResolvePath(const std::string& fileName) const;
    // The name on this machine's file system of a resolved local path: a
    // drive through the drive map, backslashes as slashes.
    std::string LocalFileName(const std::string& path) const;
    // The stored form of a chosen file: relative to the active folder when
    // the name starts with it (letter case ignored), else the name whole.
    std::string MakeRelativePath(const std::string& fileName) const;
    // The resolved file exists on the workstation (local files; a regular
    // file) or on the server machine.
    virtual bool FileExists(const std::string& fileName) const;
    // A raster on the resolved path (the caller owns it); null when the file
    // does not exist.
    std::unique_ptr<TLargeRaster> OpenLargeRaster(const std::string& fileName);

    // Local files: the file dialog of the UI services with GetFilter; remote:
    // the server's open dialog rooted at the server folder. On OK fileName
    // takes MakeRelativePath of the choice.
    bool SelectFile(std::string& fileName) override;
    // Remote: a TRemoteFileStream on the resolved path. Local: the regular
    // file opened for reading; a failed attempt is repeated for 5000 ms, then
    // logged under context and raised again.
    std::unique_ptr<TStream> OpenStream(const std::string& context, const std::string& fileName) override;
    // Remote: one ReadFileAt for all rows, answered in destination order.
    void ReadRows(TStream& stream, int32_t offset, int32_t stride, int32_t rowSize, int32_t count,
                  void* dest) override;

private:
    std::unique_ptr<TStream> OpenLocalStream(const std::string& context, const std::string& path);

    std::string localFolder_;
    std::string serverFolder_;
    ComPtr<IKorvoServerRemoteComputer> remoteFiles_;
    TDriveMap driveMap_;
    TClock clock_;
    std::chrono::milliseconds retryPause_{5};
};

// How long OpenStream keeps trying a local file.
constexpr std::chrono::milliseconds kRasterOpenRetryTime{5000};

// ---- A file of the server machine ------------------------------------------------

// Every operation is one synchronous remote call. The handle is closed
// when the stream goes.
class TRemoteFileStream : public TStream {
public:
    TRemoteFileStream(ComPtr<IKorvoServerRemoteComputer> remoteFiles, const std::string& path);
    ~TRemoteFileStream() override;
    TRemoteFileStream(const TRemoteFileStream&) = delete;
    TRemoteFileStream& operator=(const TRemoteFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    // The server refuses writing ("Capability not supported").
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    IKorvoServerRemoteComputer& RemoteFiles() const noexcept { return *remoteFiles_; }
    int32_t Handle() const noexcept { return handle_; }

private:
    ComPtr<IKorvoServerRemoteComputer> remoteFiles_;
    int32_t handle_ = 0; // 0: none
};

// ---- Large rasters ----------------------------------------------------------------

// Invariants: MapRect is normalised; after SetGeoreference the pixel window
// lies inside the image (0 <= PixLeft, PixLeft + PixWidth <= width, the same
// for the rows, PixTop counted from the top).
class TLargeRaster : public TObject {
public:
    // Opens the file through the provider; its errors pass on.
    TLargeRaster(TKorvoRasterFileProvider& provider, const std::string& path);

    TKorvoRasterFileProvider& Provider() const noexcept { return provider_; }
    TRasterFile& RasterFile() const noexcept { return *rasterFile_; }
    int32_t GetWidth() const { return rasterFile_->GetWidth(); }
    int32_t GetHeight() const { return rasterFile_->GetHeight(); }
    const Geomet::TDRect& MapRect() const noexcept { return mapRect_; }
    uint8_t Orientation() const noexcept { return orientation_; }
    int32_t PixLeft() const noexcept { return pixLeft_; }
    int32_t PixTop() const noexcept { return pixTop_; }
    int32_t PixWidth() const noexcept { return pixWidth_; }
    int32_t PixHeight() const noexcept { return pixHeight_; }

    // pixelRect has its rows counted upward from the bottom of the image
    // (Top > Bottom); orientation 0: columns along X, rows down along Y;
    // 1: the top row up the right edge, the left column left along the bottom.
    void SetGeoreference(const Geomet::TDRect& mapRect, const TRect& pixelRect, uint8_t orientation);
    // The pixel-to-device transform; false for a degenerate one.
    bool BuildTransform(const TPaintParams& params, Geomet::TAffineTransform& transform) const;
    // The pixel window (rows from the top) of a world rectangle inside MapRect.
    void GetPixelRect(const Geomet::TDRect& worldRect, TRect& pixelRect) const;
    void WorldToPixel(const Geomet::TDPoint& point, TPoint& pixel) const;
    // Rows of about ten million bytes of section.
    int32_t GetRowsPerBand(const TRect& pixelRect) const;
    // Paints the visible part at once.
    void Paint(const TPaintParams& params, const Geomet::TDRect& visibleRect, bool transparent, TColor color);

private:
    void PaintSinglePixel(const TPaintParams& params, const TRect& pixelRect, bool transparent, TColor color);
    void PaintBandsGdiPlus(const TPaintParams& params, const Geomet::TAffineTransform& transform,
                           const TRect& pixelRect, bool transparent, TColor color);

    TKorvoRasterFileProvider& provider_;
    std::unique_ptr<TRasterFile> rasterFile_;
    Geomet::TDRect mapRect_;
    uint8_t orientation_ = 0;
    int32_t pixLeft_ = 0, pixTop_ = 0, pixWidth_ = 0, pixHeight_ = 0;
};

// One incremental painting of one raster. Its window and band size are
// fixed by the first BeginPaint; the DC is set up again for every slice.
// States: not started -> started (bands remaining) -> done.
class TLargeRasterPainter : public TRefObject {
public:
    TLargeRasterPainter(TLargeRaster& raster, bool transparent, TColor color);

    // Prepares the DC of params for one time slice.
    void BeginPaint(const TPaintParams& params, const Geomet::TDRect& visibleRect);
    // Paints one band; true when the whole window is done. A cancelled read
    // leaves the band to be read again.
    bool PaintNextBand(const TRasterCancelQuery& onCancel = {});
    // Restores the DC and frees the memory DC.
    void EndPaint();

    bool Started() const noexcept { return started_; }
    bool Done() const noexcept { return done_; }
    const TRect& PixelRect() const noexcept { return pixelRect_; }
    int32_t RowsPerBand() const noexcept { return rowsPerBand_; }
    const TRect& Band() const noexcept { return band_; }
    // Transparent monochrome bands with TransparentBlt (the default, as
    // IsWindows2000OrLater answers), or with the SRCAND and SRCPAINT pair.
    void SetUseTransparentBlt(bool use) noexcept { useTransparentBlt_ = use; }

protected:
    ~TLargeRasterPainter() override;

private:
    void DrawBand(const TRasterFileDib& dib, int32_t rows);

    TLargeRaster& raster_;
    bool transparent_;
    TColor color_;
    bool useTransparentBlt_;
    HDC dc_ = 0;
    HDC memoryDC_ = 0;
    int savedDC_ = 0;
    Geomet::TAffineTransform transform_;
    bool started_ = false;
    TRect pixelRect_;
    int32_t rowsPerBand_ = 0;
    TRect band_;
    bool done_ = false;
};

// The part of a tile visible on the device of params; false when none.
bool GetVisibleRasterRect(const TPaintParams& params, const Geomet::TDRect& tabletRect,
                          Geomet::TDRect& visibleRect);

// ---- Colours ----------------------------------------------------------------------

// System colours are resolved first; an RGBQUAD has blue in its low byte.
RGBQUAD ColorToRGBQuad(TColor color);
// Red and blue bytes exchanged.
uint32_t SwapRedBlue(uint32_t color);
// An opaque 0xAARRGGBB.
uint32_t ColorToARGB(TColor color);
uint32_t RGBQuadToARGB(const RGBQUAD& quad);
// The sum of the squares of red, green and blue.
int32_t ColorWeight(const RGBQUAD& quad);
// The first weighs at least as much as the second.
bool FirstColorIsLighter(const RGBQUAD& first, const RGBQUAD& second);
// The platform has TransparentBlt; always here.
bool IsWindows2000OrLater();

} // namespace korvo
