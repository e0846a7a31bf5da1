/*
 * Sends a strip draw request to the error log; the pen records are ignored and nothing is drawn.
 */
#include "gfx/rk_gfx_helper.h"

#include "kernel/rk_error_log.h"

namespace rk::gfx {

void GfxHelper::drawTriangleStrip(const GfxDeviceContext::PenRecord*, std::size_t, debug::ReportOnce* once) {
  debug::writeErrorLog(once, "src/gfx/rk_gfx_helper", 97, "rk::gfx::GfxHelper::drawTriangleStrip");
}

}  // namespace rk::gfx
