// The texts of the map figure, its kind, its context commands and the
// print-layout picture source.
#pragma once

namespace korvo {

// Inspector properties.
inline constexpr const char* kMapFigurePropVisible = "КартаВидима";
inline constexpr const char* kMapFigurePropCenter = "Центр";
inline constexpr const char* kMapFigurePropScale = "Масштаб";
inline constexpr const char* kMapFigurePropAngle = "Угол поворота";
inline constexpr const char* kMapFigurePropYMirror = "Ось Y перевернута";

// The kind.
inline constexpr const char* kMapFigureBitmap = "FIGURE_MAP";
inline constexpr const char* kMapFigureCaption = "Участок карты";

// Context commands.
inline constexpr const char* kMapFigureScrollMode = "Режим прокрутки";
// Direction: the figure's view goes to the map window.
inline constexpr const char* kMapFigureSyncWindow = "Синхронизировать рабочее окно";
// The opposite direction: the figure takes over the window's view.
inline constexpr const char* kMapFigureSyncFigure = "Синхронизировать элемент макета";
// The dots announce an input box; its title below is the same text without them.
inline constexpr const char* kMapFigureFitScale = "Подобрать масштаб макета...";
inline constexpr const char* kMapFigureZoomOut = "Уменьшить в два раза";
inline constexpr const char* kMapFigureZoomIn = "Увеличить в два раза";
inline constexpr const char* kMapFigureZoomRect = "Увеличить произвольно";
inline constexpr const char* kMapFigureFitScaleTitle = "Подобрать масштаб макета";
// Ends in "1:" because the user types only the denominator, for example 500.
inline constexpr const char* kMapFigureFitScalePrompt = "Масштаб элемента макета 1:";
// Raised both for an entered denominator that is not above zero and for a figure whose own scale
// is zero.
inline constexpr const char* kMapFigureScaleNotPositive = "Масштаб должен быть больше нуля";

// Work log.
inline constexpr const char* kMapFigureLogRasterize = "Создание растра";
inline constexpr const char* kMapFigureLogPrint = "Печать";
inline constexpr const char* kMapFigureLogCopy = "Копирование";
// Takes seven arguments in this order: operation, X, Y, scale, width, height, device. The scale is
// %s and so needs ready text, unlike the other numbers. A changed placeholder needs the same
// change where the arguments are passed.
inline constexpr const char* kMapFigureLogFormat =
    "%s участка карты (X:%f, Y:%f, Масштаб:%s, Размер: %f на %f мм) на устройство";

// The picture source of print layouts.
inline constexpr const char* kLayoutSourceCaption = "Макет печати";
// Pairs of label and mask separated by "|". The first mask has to agree with the default extension
// below, which is written without a dot.
inline constexpr const char* kLayoutSourceFilter = "Макеты печати (*.afr)|*.afr|Все файлы (*.*)|*.*";
inline constexpr const char* kLayoutSourceExtension = "afr";
inline constexpr const char* kLayoutSourcePrefsKey = "LayoutEditor";

} // namespace korvo
