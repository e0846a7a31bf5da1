/*
 * Gives window items their shared drawing help: a stack of font adapters and coloured strips that
 * can be clipped to the window. Clipped strips are drawn as textured ones with a white texel, made
 * on first use; without clipping or that texture, the plain 2-D pipeline is used.
 */
#include "gfx/gfx_model_command/rk_window_context.h"

#include <vector>

#include "font/rk_font.h"
#include "font/rk_font_leaf.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_error_log.h"
#include "platform/driver/directx_driver/dx12units/rk_dx12_texture.h"
#include "platform/driver/directx_driver/rk_pipeline_kind.h"

namespace rk::gfx::gfx_model_command {

void WindowContext::pushFontAdapter(const boost::shared_ptr<font::FontAdapter>& adapter) {
  if (!font) return;
  // The stack keeps the adapter that was in force before the swap, which popFontAdapter puts back.
  // Without a font nothing is pushed, so a matching pop is reported as an error.
  font_stack.push_back(font->swapFontAdapter(adapter));
}

void WindowContext::popFontAdapter(debug::ReportOnce* once) {
  if (font_stack.empty() || !font) {
    debug::writeErrorLog(once, "src/gfx/gfx_model_command/rk_gfx_window", 171,
                         "rk::gfx::gfx_model_command::WindowContext::popFontAdapter");
    return;
  }
  font->swapFontAdapter(font_stack.back());
  font_stack.pop_back();
}

float WindowContext::fontHeight() const {
  if (!font) return 0.0f;
  return font->getFontSize()->y;
}

int WindowContext::texturedPipeline() const { return clip ? PIPELINE_STENCIL_VCUV_MASK : PIPELINE_TRIANGLE_COLOR_UV; }

void WindowContext::drawColorStrip(const LineVertex* vertices, int count) const {
  DeviceContext* device = DeviceContext::getInstance();
  // White multiplied by the vertex colour leaves that colour as it is, so one texel at 0, 0 serves
  // the whole strip.
  RkTexture12* texture = clip && white ? white->get() : nullptr;
  if (!texture) {
    device->drawColorStrip(vertices, count, PIPELINE_DEFAULT2D_TRIANGLE);
    return;
  }
  std::vector<TexturedVertex> textured;
  textured.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    textured.push_back({vertices[i].x, vertices[i].y, vertices[i].z, 1.0f, vertices[i].color, 0.0f, 0.0f});
  device->drawTexturedStrip(texture, textured.data(), count, PIPELINE_STENCIL_VCUV_MASK);
}

WhiteTexture::~WhiteTexture() {
  if (texture_) texture_->release("src/gfx/gfx_model_command/rk_gfx_window", 60);
}

RkTexture12* WhiteTexture::get() {
  DeviceContext* device = DeviceContext::getInstance();
  if (!device->getDevice()) return nullptr;
  // The object is kept with one reference, which the destructor releases. Its view is checked
  // separately, so a set-up that failed returns null now and is tried again at the next call.
  if (!texture_) {
    texture_ = new RkTexture12();
    texture_->addRef();
  }
  if (!texture_->hasView()) {
    const std::vector<std::uint8_t> dds = font::ddsOf({255, 255, 255, 255}, 1, 1);
    try {
      device->setupTexture(texture_, dds.data(), dds.size(), 0);
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  return texture_->hasView() ? texture_ : nullptr;
}

}  // namespace rk::gfx::gfx_model_command
