// Resources of the module store: the node images, the run and stop cursors,
// and the scrambling of a closed module's content.
//
// Scrambling is obfuscation, not encryption: the seed travels in the block.
// Block of unit u: the smallest multiple of u that holds the content plus 8
// bytes; word 0 the seed, word 1 the content length xor the seed, then the
// content xor the generator's values, then further values to the end. The
// generator, fixed by the stored format: before each byte
// seed := seed * 0x08088405 + 1 (mod 2^32), value := (seed * 256) >> 32.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "baseui/ImageLists.h"
#include "editing/Cursors.h"

namespace korvo {

// Image numbers of the store's nodes.
constexpr int seiModule = 0;
constexpr int seiModuleRunning = 1;
constexpr int seiModuleFailed = 2;
constexpr int seiClosedModule = 3;
constexpr int seiFolder = 6;
constexpr int seiNotMarked = 10;
constexpr int seiClosedNotMarked = 11;
constexpr int seiMarked = 12;
constexpr int seiMarkedClosed = 13;
// Overlays: 0 inherited autostart not in force, 1 own autostart, 2 default
// autostart; overlay n is image 7 + n.
constexpr int seoInherited = 0;
constexpr int seoOwnAutostart = 1;
constexpr int seoDefaultAutostart = 2;
constexpr int kEngineOverlayFirstImage = 7;

// Loads "SCRIPTING_ENGINE_ITEMS" (mask colour 0x800080) into images.
void LoadScriptingEngineImages(TImageList& images);
// Loads "SCRIPTING_MODULE_ITEMS" (mask colour 0x800080) into images: the
// pictures of module items by the scripting browser's image numbers.
void LoadScriptingModuleItemImages(TImageList& images);

// Loads "SCRIPTING_MODULE_IDE_ACTIONS" (mask colour 0x800080) into images:
// the pictures of the IDE's actions and of the events window's nodes.
void LoadScriptingIdeActionImages(TImageList& images);
// Image numbers of that list.
constexpr int siaInsertScript = 0;
constexpr int siaRunModuleStart = 1;
constexpr int siaFolder = 2;
constexpr int siaScriptsDelete = 3;
constexpr int siaRunModuleStop = 4;
constexpr int siaInsertActions = 5;
constexpr int siaInsertMenu = 6;
constexpr int siaScriptsSave = 7;
constexpr int siaRestartModule = 8;
constexpr int siaViewFont = 9;
constexpr int siaEvent = 10;
constexpr int siaDeveloperMode = 11;
constexpr int siaViewScripts = 12;
constexpr int siaDarkScheme = 13;
constexpr int siaLightScheme = 14;
constexpr int siaClose = 15;

// The cursor numbers of "MODULE_RUN" and "MODULE_STOP" (0 before the start-up).
extern TCursor crModuleRun, crModuleStop;
// Registers the two cursors at consecutive numbers; runs once.
void InitScriptingEnginesRes();

// The block of data with the given seed; unit > 0.
std::string ScrambleModuleContent(std::string_view data, int unit, uint32_t seed);
// The same seeded with the millisecond tick count.
std::string ScrambleModuleContent(std::string_view data, int unit);
// The content of a block; EReadError for a block shorter than 8 bytes or a
// declared length that does not fit in it.
std::string UnscrambleModuleContent(std::string_view block);

} // namespace korvo
