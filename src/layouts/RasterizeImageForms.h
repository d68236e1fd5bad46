// "Создание растра": the dialog that turns a print layout into raster
// files. It sets the resolution, the colour scheme and the file format,
// cuts the whole raster into a grid of slices (by their count across and
// down, or by the size of one slice in pixels), picks the slices to write by
// number ("1, 5, 7-10") and hands it all to a rasterizer, which renders and
// saves one file per slice. The dialog computes the raster geometry only.
// Slices are numbered from 1 at the lower left, to the right along the
// bottom strip, then upward; pixel rows count from the top of the raster.
// Main thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "baseui/FormUtils.h"
#include "geometry/Geomet.h"
#include "platform/Com.h"
#include "platform/Types.h"

namespace korvo {

class TUserPrefs;

// One slice: its number (from 1), column (from 0, left to right), row (from
// 0, bottom to top) and rectangle in pixels of the whole raster (Right and
// Bottom exclusive).
struct TRasterizerSlice {
    int32_t Number = 0;
    int32_t Column = 0;
    int32_t Row = 0;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool operator==(const TRasterizerSlice&) const = default;
};
using TRasterizerSliceArray = std::vector<TRasterizerSlice>;

// {6A0F3D2B-91C4-4E7B-8B25-3F4D7C1E9A62}
constexpr IID IID_IImageRasterizer{0x6A0F3D2B, 0x91C4, 0x4E7B, {0x8B, 0x25, 0x3F, 0x4D, 0x7C, 0x1E, 0x9A, 0x62}};

// What renders and writes the slices the dialog chose.
struct IImageRasterizer : IUnknown {
    // Stores the parameters for a later Execute. PixelFormat is a pixel
    // format code of the bitmap helpers (pf1bit ...).
    virtual void SetParams(int32_t resolution, uint8_t pixelFormat, bool grayscale, TPoint totalSize,
                           TPoint sliceSize, const TRasterizerSliceArray& slices) = 0;
    // Writes the files of the last parameters; filterPattern is the chosen
    // file format's pattern ("*.bmp").
    virtual void Execute(const std::string& filterPattern) = 0;

protected:
    ~IImageRasterizer() = default;
};
KORVO_INTERFACE_ID(IImageRasterizer, IID_IImageRasterizer);

// ---- The geometry -------------------------------------------------------------------------

// The cutting of a raster: its size, one full slice's size, the counts.
struct TRasterGeometry {
    int32_t Width = 0, Height = 0;
    int32_t SliceWidth = 1, SliceHeight = 1;
    int32_t Across = 1, Down = 1;
};

// The raster of a page of sizeX x sizeY metres at resolution dots per inch;
// EIntOverflow when a side leaves 32 bits.
TPoint RasterTotalSize(double sizeX, double sizeY, int32_t resolution);
// A count below 1 is taken as 1; slices of size / count + 1 pixels.
TRasterGeometry SliceRasterByCount(TPoint total, int32_t across, int32_t down);
// A slice side below 1 is taken as 1; size / slice + 1 slices.
TRasterGeometry SliceRasterBySize(TPoint total, int32_t sliceWidth, int32_t sliceHeight);
// The slices numbered in the text (page-number rules: "1-" all, "3, 1"
// in that order, repeats kept); the last column and the top row take
// what remains of the raster.
TRasterizerSliceArray BuildRasterSlices(const TRasterGeometry& geometry, std::string_view numbers);

// The (description, pattern) pairs of a file dialog filter "A|*.a|B|*.b";
// an unpaired last piece is left out.
std::vector<std::pair<std::string, std::string>> FileFilterPairs(const std::string& filter);
// The pair whose pattern equals pattern without regard to case, from 1;
// the last such pair wins; 0 for none.
int32_t FindFileFilterPattern(const std::string& filter, const std::string& pattern);

// ---- The colour schemes -----------------------------------------------------------------------

struct TRasterColorScheme {
    const char* Text;
    uint8_t PixelFormat;
    bool Grayscale;
};
// In the order of the list (the text of the grayscale item ends in a blank).
extern const std::array<TRasterColorScheme, 7> RasterColorSchemes;
// The scheme chosen at creation: the first whose pixel format is the
// screen's, else "True Color (24 bit)".
int InitialRasterColorScheme(uint8_t screenPixelFormat);

// ---- The dialog ------------------------------------------------------------------------------

class TRasterizeImageForm : public TExForm {
    Q_OBJECT
public:
    explicit TRasterizeImageForm(QWidget* parent = nullptr);
    ~TRasterizeImageForm() override;

    // Stores the arguments (prefs and rasterizer may be nil), fills the file
    // formats from filter, reads the saved resolution and colour scheme,
    // recalculates and updates the controls.
    void Init(Geomet::TDPoint pageSize, const std::string& filter, TUserPrefs* prefs, IImageRasterizer* rasterizer);

    // The file-format patterns, parallel to FileFormatComboBox's items.
    const std::vector<std::string>& FilePatterns() const noexcept { return patterns_; }
    const TRasterGeometry& Geometry() const noexcept { return geometry_; }
    const TRasterizerSliceArray& Slices() const noexcept { return slices_; }
    // The pattern of the selected file format; "" for none.
    std::string SelectedPattern() const;

    QSpinBox* Resolution;
    QComboBox* Colors;
    QComboBox* FileFormatComboBox;
    QLineEdit* TotalSizeLabel;
    QLabel* SaveLabel;
    QRadioButton* SliceByCount;
    QRadioButton* SliceBySize;
    QLabel* HorSliceCountLabel;
    QSpinBox* HorSliceCount;
    QLabel* VerSliceCountLabel;
    QSpinBox* VerSliceCount;
    QLabel* HorSliceSizeLabel;
    QSpinBox* HorSliceSizeEdit;
    QLabel* VerSliceSizeLabel;
    QSpinBox* VerSliceSizeEdit;
    QLineEdit* SliceNumbersEdit;
    QLabel* SliceCountLabel;
    QPushButton* CreateRastersButton;

    // The handlers; errors reach the caller.
    void ResolutionChange();
    void SliceByCountClick();
    void SliceNumbersEditChange();
    // "Запомнить".
    void Label4Click();
    // "Создать...".
    void CopyImageClick();

    // Algorithms: the file formats, the recalculation, the control update.
    void FillFileFormats(const std::string& filter);
    void Recalculate();
    void UpdateControls();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Geomet::TDPoint pageSize_;
    TUserPrefs* prefs_ = nullptr;
    ComPtr<IImageRasterizer> rasterizer_;
    std::vector<std::string> patterns_;
    TRasterGeometry geometry_;
    TRasterizerSliceArray slices_;
    // Set while the recalculation writes the spin edits.
    bool updating_ = false;
};

} // namespace korvo
