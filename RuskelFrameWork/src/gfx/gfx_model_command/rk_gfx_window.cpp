/*
 * Draws a window in layers: a stencil area, the background and items kept inside it, a frame, and
 * a title tab above the top edge. Items enter the made list when constructed and leave both lists
 * when destroyed; the drawn list may hold the same item several times. The lists hold plain
 * pointers and the items hold their places in them, so both sides must change together. Drawing
 * swaps font adapters along the way and ends with the item adapter in force again.
 */
#include "gfx/gfx_model_command/rk_gfx_window.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cmath>

#include "font/rk_font.h"
#include "gfx/gfx_model_command/rk_window_context.h"
#include "gfx/gfx_model_command/window_items/rk_window_item.h"
#include "gfx/rk_color_ops.h"
#include "gfx/rk_draw_vertex.h"
#include "kernel/rk_device_context.h"
#include "platform/driver/directx_driver/rk_pipeline_kind.h"

namespace rk::gfx::gfx_model_command {

namespace gpu = host::gpu;

namespace {
constexpr int kTitleAdapter = 0, kItemAdapter = 2;

// Sets a font adapter's size, pen and quality and rebuilds it when its cell
// height is not the wanted size.
void fitFont(const boost::shared_ptr<font::FontAdapter>& adapter, int size, int pen, int quality) {
  // Height alone is compared, so a change of pen or quality by itself does not rebuild here;
  // applyFontSettings rebuilds without comparing.
  if (!adapter || adapter->getFontSize()->y == static_cast<float>(size)) return;
  adapter->setFontSizePx(size);
  adapter->setPenSize(pen);
  adapter->setQuarity(quality);
  adapter->changeFont();
}

// Corners are in triangle strip order, so the two triangles share the diagonal from out[1] to
// out[2].
void quad(LineVertex out[4], float x0, float y0, float x1, float y1, std::uint32_t argb) {
  out[0] = {x0, y0, 0.0f, argb};
  out[1] = {x1, y0, 0.0f, argb};
  out[2] = {x0, y1, 0.0f, argb};
  out[3] = {x1, y1, 0.0f, argb};
}
}  // namespace

GfxWindow::GfxWindow(GfxModel* owner)
    : GfxModelCommand(owner), impl_(std::make_unique<Impl>()), white_(std::make_unique<WhiteTexture>()) {
  DeviceContext* device = DeviceContext::getInstance();
  impl_->title_font_ = device->fontAdapter(kTitleAdapter);
  impl_->item_font_ = device->fontAdapter(kItemAdapter);
  impl_->font_ = boost::make_shared<font::RKFont>();
  impl_->font_->swapFontAdapter(impl_->item_font_);
}

// Items may outlive the window and are not deleted here. Clearing owner_ stops their destructors
// from calling forget on a destroyed window, and their stored places would point into lists that
// no longer exist.
GfxWindow::~GfxWindow() {
  for (WindowItemAdapter* item : made_) {
    item->owner_ = nullptr;
    item->shown_places_.clear();
  }
}

// The item keeps the iterator to its own entry, so forget can erase it without a search. This
// relies on a container whose iterators survive other insertions and erasures.
void GfxWindow::attach(WindowItemAdapter* item) { item->made_place_ = made_.insert(made_.end(), item); }

// The drawn list is what the window shows (cls empties it); the made list
// keeps every living item, however many the window has shown. An item leaves
// both through its own entries, in time proportional to its own places.
void GfxWindow::forget(WindowItemAdapter* item) {
  made_.erase(item->made_place_);
  for (const auto place : item->shown_places_) impl_->items_.erase(place);
  item->shown_places_.clear();
}

void GfxWindow::show(WindowItemAdapter* item) {
  auto& items = impl_->items_;
  const auto place = items.insert(items.end(), item);
  // If the item cannot record its place, the list entry is taken out again. Otherwise forget would
  // miss it and leave a pointer to a destroyed item in the drawn list.
  try {
    item->shown_places_.push_back(place);
  } catch (...) {
    items.erase(place);
    throw;
  }
}

void GfxWindow::setColor(std::uint32_t argb) { impl_->bg_color_ = colorFromArgb(argb); }

WindowItemString* GfxWindow::addString() {
  // Held by the smart pointer until show has succeeded; if show throws, the item is destroyed and
  // leaves the made list through its destructor.
  std::unique_ptr<WindowItemString> item(new WindowItemString(this));
  show(item.get());
  return item.release();
}

void GfxWindow::addItem(WindowItemAdapter* item) {
  // Another window's item is refused, because its stored places are iterators into that window's
  // list.
  if (item && item->owner_ == this) show(item);
}

void GfxWindow::removeString(WindowItemAdapter* item) {
  // One shown place is removed here from the list and from the item together, so that forget, run
  // by the destructor, does not erase it twice. The destructor takes out the remaining places. An
  // item of another window skips this step but is still deleted, and leaves its own window the
  // same way.
  if (item && item->owner_ == this && !item->shown_places_.empty()) {
    impl_->items_.erase(item->shown_places_.front());
    item->shown_places_.erase(item->shown_places_.begin());
  }
  delete item;
}

void GfxWindow::cls() {
  // The places must go before the list is cleared, since clearing makes them invalid. The items
  // stay alive in the made list and can be shown again with addItem.
  for (WindowItemAdapter* item : impl_->items_) item->shown_places_.clear();
  impl_->items_.clear();
}

void GfxWindow::applyFontSettings() {
  const auto& adapter = impl_->item_font_;
  if (!adapter) return;
  adapter->setFontSizePx(impl_->item_font_size_);
  adapter->setQuarity(impl_->item_quality_);
  adapter->setPenSize(impl_->item_pen_size_);
  adapter->changeFont();
}

void GfxWindow::addSyncItem(ISyncWindowItem* hook) {
  if (hook) impl_->sync_items_.push_back(hook);
}

// Replays the font changes of the items drawn before this one to find the adapter in force when
// its turn comes. For a string, a font change to A and then a menu, the menu gets A. An item that
// is not in the drawn list gets the adapter left after the last item. As a side effect, the
// window's font is set back to the item adapter.
boost::shared_ptr<font::FontAdapter> GfxWindow::resolveFontAt(const WindowItemAdapter* item) {
  impl_->font_->swapFontAdapter(impl_->item_font_);
  boost::shared_ptr<font::FontAdapter> adapter = impl_->item_font_;
  for (WindowItemAdapter* each : impl_->items_) {
    if (each == item) break;
    if (each->changesFont()) adapter = each->getFontAdapter();
  }
  return adapter;
}

void GfxWindow::execute(GfxDeviceContext&, std::int32_t) {
  Impl& w = *impl_;
  if (!w.visible_) return;
  // Hooks run before the command list is checked, so they are called for a visible window even
  // when nothing can be drawn.
  for (ISyncWindowItem* hook : w.sync_items_) hook->sync();
  DeviceContext* device = DeviceContext::getInstance();
  gpu::GraphicsCommandList* list = device->getNowCommandList();
  if (!list) return;
  const ColorStateBackup saved = device->backupColorState();
  const gpu::CpuDescriptorHandle dsv = device->depthStencil().getDSVHandle();
  list->clearDepthStencilView(dsv, gpu::D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0, nullptr);
  list->clearDepthStencilView(dsv, gpu::D3D12_CLEAR_FLAG_STENCIL, 1.0f, 0, 0, nullptr);
  list->omSetStencilRef(1);

  // The window's area goes into the stencil.
  device->pushPipeline(PIPELINE_STENCIL_CLIP);
  list->clearDepthStencilView(dsv, gpu::D3D12_CLEAR_FLAG_STENCIL, 1.0f, 0, 0, nullptr);
  list->omSetStencilRef(1);
  const Color windowColor = colorFromArgb(w.window_color_), baseColor = colorFromArgb(w.base_color_);
  const float width = w.size_.x, height = w.size_.y;
  LineVertex area[4];
  // The origin is the window's top left corner with y growing upwards, so the area reaches down to
  // -height.
  quad(area, 0.0f, 0.0f, width, -height, colorToArgb(w.bg_color_ * windowColor * baseColor));
  device->drawColorStrip(area, 4, PIPELINE_STENCIL_CLIP);
  device->popPipeline();

  // Background and items, kept inside that area.
  device->pushPipeline(PIPELINE_STENCIL_MASK);
  list->omSetStencilRef(1);
  device->setTexture(nullptr);
  fitFont(w.item_font_, w.item_font_size_, w.item_pen_size_, w.item_quality_);
  w.font_->swapFontAdapter(w.item_font_);
  {
    WindowContext context;
    context.saved_state = &saved;
    context.origin = w.org_;
    context.size = w.size_;
    context.font_color = colorFromArgb(w.font_color_);
    context.base_color = baseColor;
    context.window_color = windowColor;
    context.font = w.font_;
    context.item_pass = 1;
    context.clip = true;
    context.white = white_.get();
    context.drawColorStrip(area, 4);
    // Walks a copy, so an item that shows others or calls cls while drawing does not invalidate
    // the loop.
    for (WindowItemAdapter* item : std::vector<WindowItemAdapter*>(w.items_.begin(), w.items_.end())) item->execute(context);
    device->setTexture(nullptr);
  }
  // A font item swaps the adapter and does not swap it back, so the item adapter is restored here.
  w.font_->swapFontAdapter(w.item_font_);
  device->popPipeline();

  // Frame: two side bars that cover the corners, then top and bottom.
  const float f = w.frame_size_;
  const std::uint32_t frameArgb = colorToArgb(w.frame_color_ * windowColor * baseColor);
  if (f > 0.0f) {
    LineVertex bar[4];
    // For a 100 by 50 window with a frame of 4, the left bar covers x -4 to 0 and y 4 to -54,
    // while the top bar covers x 0 to 100. The bars do not overlap, so a translucent frame is not
    // blended twice at the corners.
    quad(bar, -f, f, 0.0f, -height - f, frameArgb);
    device->drawColorStrip(bar, 4, PIPELINE_DEFAULT2D_TRIANGLE);
    quad(bar, width, f, width + f, -height - f, frameArgb);
    device->drawColorStrip(bar, 4, PIPELINE_DEFAULT2D_TRIANGLE);
    quad(bar, 0.0f, f, width, 0.0f, frameArgb);
    device->drawColorStrip(bar, 4, PIPELINE_DEFAULT2D_TRIANGLE);
    quad(bar, 0.0f, -height, width, -height - f, frameArgb);
    device->drawColorStrip(bar, 4, PIPELINE_DEFAULT2D_TRIANGLE);
  }

  // Title tab above the top edge, its text in black.
  if (!w.title_.empty()) {
    const math::Matrix world = device->worldMatrix();
    fitFont(w.title_font_, w.title_font_size_, w.title_pen_size_, w.title_quality_);
    w.font_->swapFontAdapter(w.title_font_);
    const math::Vector4* cell = w.font_->getFontSize();
    const float fw = cell->x, fh = cell->y;
    float tw = 0.0f;
    // Without a title adapter the text width stays 0.
    if (w.title_font_) {
      font::FontRect rect;
      w.title_font_->calcSize(&rect, 0, 0, w.title_.c_str());
      tw = std::fabs(static_cast<float>(rect.right - rect.left));
    }
    // Five strip vertices form a box with a slanted right end. With text width 60, cell 8 by 16
    // and frame 4, the upper edge ends at x 60, y 20 and the lower edge at x 68, y 4.
    const LineVertex tab[5] = {{-f, f, 0.0f, frameArgb},
                               {-f, f + fh, 0.0f, frameArgb},
                               {tw, f, 0.0f, frameArgb},
                               {tw, f + fh, 0.0f, frameArgb},
                               {tw + fw, f, 0.0f, frameArgb}};
    device->drawColorStrip(tab, 5, PIPELINE_DEFAULT2D_TRIANGLE);
    WindowContext title;
    title.saved_state = &saved;
    title.origin = math::Vector4{0.0f, fh, 0.0f, 0.0f};
    title.size = w.size_;
    title.font_color = colorFromArgb(0xFF000000u);
    // The colour channels are zero and only the alpha of the base colour is taken over, so the
    // text stays black but fades with the window.
    title.base_color = Color(0.0f, 0.0f, 0.0f, baseColor.getA()) * windowColor;
    title.window_color = windowColor;
    title.font = w.font_;
    title.item_pass = 0;
    w.font_->stringPrint(&title, 0, 0, w.title_.c_str());
    w.font_->swapFontAdapter(w.item_font_);
    device->setWorldMatrix(world);
    device->setTexture(nullptr);
  }
  device->restoreColorState(saved);
}

}  // namespace rk::gfx::gfx_model_command
