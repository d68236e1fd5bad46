// The render hooks of the database object; see the header.
#include "model/KorvoDbRender.h"

#include <utility>

#include "model/KorvoDbs.h"
#include "render/PaintSurfaces.h"

namespace korvo {

// Supplies the database object with two hooks: one reads the paint parameters and theme from a
// surface, the other makes a surface with render. Both go into a copy of the current hook set,
// which is then stored back whole, so hooks set earlier survive. PaintXml calls the first before
// painting and turns its false answer into an error.
void InstallKorvoDbRenderHooks() {
    // The project-view hook is the project-view unit's; it stays.
    TKorvoDbRenderHooks hooks = KorvoDbRenderHooks();
    hooks.SurfaceParams = [](IUnknown* surface, TPaintParams& params, TRefObject*& theme) {
        const ComPtr<IImplObjectAccess> access =
            surface ? QueryInterfaceAs<IImplObjectAccess>(surface) : ComPtr<IImplObjectAccess>();
        auto* paintSurface = access ? dynamic_cast<TKorvoPaintSurface*>(access->GetImplObject(CurrentProcessId()))
                                    : nullptr;
        if (!paintSurface) return false;
        params = paintSurface->GetPaintParams();
        theme = paintSurface->Theme();
        return true;
    };
    hooks.NewRenderSurface = [](const TPaintParams& params, TRefObject* theme) {
        return ComPtr<IDispatch>(static_cast<TAutoIntfRefObject*>(
            new TKorvoPaintSurfaceWithRender(nullptr, params, zedtScreen, theme)));
    };
    SetKorvoDbRenderHooks(std::move(hooks));
}

} // namespace korvo
