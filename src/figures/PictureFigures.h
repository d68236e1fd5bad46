// The picture figure: a rectangle figure that shows an image inside its
// frame, at its own size, stretched to the frame or fitted with its
// proportions kept, aligned horizontally and vertically, and turned with the
// picture transform or projection it is painted through.
//
// The image keeps its own bytes (an icon, bitmap or JPEG file, or a
// metafile), which are written back unchanged. Icons, bitmaps and JPEG images
// are decoded by Qt's image readers when they are read; an enhanced or a
// placeable metafile is played by the canvas's metafile players, as vectors
// onto the device it is painted on (and into an image on white for those
// who show it as one); other metafiles are kept but not drawn. A metafile
// at its own size takes the size its frame declares, on every device.
//
// Data after the rectangle figure's: the graphic kind byte (0 none, 1
// metafile, 2 icon, 3 bitmap, 4 JPEG); for kinds 1 to 4 a signed 32-bit
// length N and N bytes (N = 0: no graphic); then HorAlign, VerAlign, Stretch
// and TransparentBack bytes.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <QImage>

#include "figures/StdFigures.h"

namespace korvo {

constexpr uint8_t kGraphicNone = 0, kGraphicMetafile = 1, kGraphicIcon = 2, kGraphicBitmap = 3, kGraphicJpeg = 4;
// HorAlign, VerAlign and Stretch values.
constexpr uint8_t zepaLeft = 0, zepaHorCenter = 1, zepaRight = 2;
constexpr uint8_t zepaTop = 0, zepaVerCenter = 1, zepaBottom = 2;
constexpr uint8_t zepsNone = 0, zepsFitToBounds = 1, zepsProportional = 2;

// One image as its own file bytes, decoded for drawing.
class TFigureGraphic {
public:
    // Kinds 2 to 4 are decoded; bytes the reader refuses raise EReadError.
    // An enhanced or placeable metafile (kind 1) is played into the image.
    TFigureGraphic(uint8_t kind, std::string bytes);

    uint8_t Kind() const { return kind_; }
    const std::string& Bytes() const { return bytes_; }
    // Null for a metafile that is neither an enhanced nor a placeable one.
    const QImage& Image() const { return image_; }
    // Pixels (a metafile's frame at 96 dpi); 0 for a metafile that is neither.
    int Width() const { return width_; }
    int Height() const { return height_; }
    // A metafile's declared frame in millimetres; nothing for other kinds.
    std::optional<std::pair<double, double>> FrameMillimetres() const { return frameMm_; }

private:
    uint8_t kind_;
    std::string bytes_;
    QImage image_;
    int width_ = 0, height_ = 0;
    std::optional<std::pair<double, double>> frameMm_;
};

// The picture value of attribute fields and of the picture figure's
// scripting object (all little-endian): word 1, a kind code, the length N
// of the data, then N bytes of the graphic's own file.
constexpr uint16_t kPictureValueSignature = 1;
constexpr uint16_t kPictureValueIcon = 0xAF01, kPictureValueMetafile = 0xAF02, kPictureValueBitmap = 0x0100;
constexpr size_t kPictureValueHeaderSize = 8;
struct TPictureValueParts {
    uint16_t Kind = 0;
    std::string_view Data;
};
// The kind and data of bytes that open with the signature and whose length
// matches; nothing otherwise.
std::optional<TPictureValueParts> SplitPictureValue(std::string_view bytes);
// The header and the data; data too long for the length raises ERangeError.
std::string JoinPictureValue(uint16_t kind, std::string_view data);

// A graphic of kinds 1 to 4 holding bytes; nil for other kinds. Bytes the
// kind's reader refuses raise EReadError.
std::unique_ptr<TFigureGraphic> NewGraphicOfKind(uint8_t kind, std::string bytes);
// The kind of a graphic, 0 for none.
uint8_t GraphicKind(const TFigureGraphic* graphic);
// The graphic record; a graphic of more than 2 GiB raises EWriteError.
void WritePictureGraphic(TStream& stream, const TFigureGraphic* graphic);
// Nil for kind 0, kinds above 4 and a length of 0; a negative or too large
// length raises EReadError.
std::unique_ptr<TFigureGraphic> ReadPictureGraphic(TStream& stream);

class TPictureFigure : public TRectFigure {
public:
    TPictureFigure() = default;

    const TFigureGraphic* Graphic() const { return graphic_.get(); }
    uint8_t HorAlign() const { return horAlign_; }
    uint8_t VerAlign() const { return verAlign_; }
    uint8_t Stretch() const { return stretch_; }
    bool TransparentBack() const { return transparentBack_; }
    // Takes the graphic (nil: none) and notifies.
    void SetGraphic(std::unique_ptr<TFigureGraphic> graphic);
    // Each stores and notifies when the value differs.
    void SetHorAlign(uint8_t value);
    void SetVerAlign(uint8_t value);
    void SetStretch(uint8_t value);
    void SetTransparentBack(bool value);

    // "ГорВыравнивание", "ВертВыравнивание", "Вписывание", "ПрозрФон" from
    // the table; "Рисунок" answered here: an image of an unsupported
    // format raises "Ошибка: Данный графический формат не поддерживается".
    void* FindPropField(int32_t propId) override;
    void GetPropInfos(TPropInfoList& list) override;
    bool GetPropValue(int32_t propId, TProp& prop) override;
    bool SetPropValue(int32_t propId, TProp& prop) override;

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    // The frame and fill, then (figure modes 0 and 1) the image.
    void Paint(const TPaintParams& params) override;

private:
    void PaintMetafile(HDC dc, const Geomet::TAffineTransform& world) const;

    std::unique_ptr<TFigureGraphic> graphic_;
    uint8_t horAlign_ = zepaHorCenter;
    uint8_t verAlign_ = zepaVerCenter;
    uint8_t stretch_ = zepsNone;
    bool transparentBack_ = true;
};

} // namespace korvo
