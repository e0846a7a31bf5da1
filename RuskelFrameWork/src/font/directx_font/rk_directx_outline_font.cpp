/*
 * Draws and measures text with outline glyphs rendered from a GDI font. Glyphs are made on demand,
 * one per UTF-16 code unit, and kept until changeFont or the destructor releases them. The size,
 * face, pen and quality setters only store values; initUpdate and changeFont build the font from
 * them. Drawing and measuring share drawText, so both place glyphs by the same pen steps.
 */
#include "font/directx_font/rk_directx_outline_font.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "font/rk_font_function.h"
#include "font/rk_font_leaf.h"
#include "gfx/gfx_model_command/rk_window_context.h"
#include "gfx/rk_color_ops.h"
#include "gfx/rk_draw_vertex.h"
#include "kernel/rk_device_context.h"
#include "util/rk_text.h"

namespace rk::font {

namespace {
constexpr const char* kSource = "src/font/directx_font/rk_directx_outline_font";
constexpr int kChangeFontReleaseLine = 352;
constexpr int kDestructorReleaseLine = 425;
}  // namespace

struct DirectXOutlineFont::Impl {
  // x is the cell width and y the height in pixels. The setters make x half of y as an estimate,
  // and rebuild replaces it with the advance of the space glyph.
  math::Vector4 cell_{21, 42, 0, 0};
  std::int32_t pen_size_ = 1;
  std::int32_t quality_ = 1;
  std::string face_;
  GdiFont font_;
  std::map<char16_t, FontLeaf*> glyphs_;
  // Code units the face could not render since the last rebuild: tried once,
  // so their error box does not come back with every draw.
  std::set<char16_t> missing_;

  // Gives back the reference that createGlyphs took on each leaf. The missing set goes too,
  // because another face may have those code units.
  void releaseGlyphs(int line) {
    for (auto& entry : glyphs_) entry.second->release(kSource, line);
    glyphs_.clear();
    missing_.clear();
  }

  // Renders every code unit of the text that has no glyph yet; a code unit
  // the face cannot render stays without one.
  void createGlyphs(const std::wstring& wide) {
    // Without a font nothing is put in the missing set, so the same text is tried again once a
    // font exists.
    if (!font_) return;
    host::ui::Window* window = DeviceContext::getInstance()->getWindowHandle();
    for (wchar_t unit : wide) {
      const auto key = static_cast<char16_t>(unit);
      if (glyphs_.count(key) || missing_.count(key)) continue;
      OutlineGlyphRecord record;
      FontRect cell;
      auto bitmap = createOutlineGlyphBitmap(key, font_, window, pen_size_, 0, 0, quality_, &cell, &record);
      if (!bitmap) {
        missing_.insert(key);
        continue;
      }
      auto* leaf = new OutlineFontLeaf(record);
      // This reference belongs to the map and is given back in releaseGlyphs.
      leaf->addRef();
      glyphs_.emplace(key, leaf);
    }
  }

  void rebuild() {
    // The size is a script's pixels read unsigned: one past the int range
    // stays out of range (and is refused) instead of converting undefined.
    const int height = cell_.y < 2147483520.0f ? static_cast<int>(cell_.y) : std::numeric_limits<int>::max();
    font_ = createGdiFont(height, face_.c_str(), quality_);
    // The space comes first because its advance sets the cell width, which in turn places text
    // columns. After setFontSizePx(32) the width is 16 until this step puts the real advance in
    // its place.
    createGlyphs(L" ");
    if (FontLeaf* space = find(u' ')) cell_.x = space->advance();
  }

  FontLeaf* find(char16_t unit) const {
    auto it = glyphs_.find(unit);
    return it == glyphs_.end() ? nullptr : it->second;
  }

  float spaceAdvance() const {
    FontLeaf* space = find(u' ');
    return space ? space->advance() : cell_.x;
  }

  // Measures into `rect` when given, else draws.
  void drawText(FontRect* rect, const char* text, int x, int y, std::uint32_t argb,
                gfx::gfx_model_command::WindowContext* context) {
    const std::wstring wide = text ? util::toWideString(text) : std::wstring();
    createGlyphs(wide);
    gfx::Color color = gfx::colorFromArgb(argb);
    float penX, penY;
    if (context) {
      penX = context->origin.x + cell_.x * static_cast<float>(x);
      const float cellHeight = context->font ? context->font->getFontSize()->y : 0.0f;
      penY = -context->origin.y - static_cast<float>(y) * cellHeight;
      color = context->base_color * context->font_color;
    } else {
      penX = static_cast<float>(x) * cell_.x;
      penY = static_cast<float>(y) * cell_.y;
    }
    DeviceContext* device = DeviceContext::getInstance();
    const ColorStateBackup saved = device->backupColorState();
    bool first = true;
    if (rect) {
      *rect = {static_cast<std::int32_t>(penX), static_cast<std::int32_t>(penY), static_cast<std::int32_t>(penX),
               static_cast<std::int32_t>(penY)};
    } else {
      device->setColorState(false, 0xFFFF0000u);
    }
    for (wchar_t unit : wide) {
      FontLeaf* leaf = find(static_cast<char16_t>(unit));
      if (!leaf) {
        // A code unit without a glyph still takes the width of a space, so the text after it does
        // not close up.
        penX += spaceAdvance();
        continue;
      }
      FontRect r;
      leaf->getRect(&r);
      // Only the drawn position is cut to whole pixels; the pen keeps its fraction. With an
      // advance of 10.5 the glyphs land at 0, 10 and 21, so the error does not add up.
      const int dx = static_cast<int>(penX), dy = static_cast<int>(penY);
      r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
      if (rect) {
        // The first glyph replaces the empty rectangle at the pen, which would otherwise stretch
        // the union to the pen point. If no glyph is found, that empty rectangle is the result.
        if (first) {
          *rect = r;
        } else {
          rect->left = std::min(rect->left, r.left), rect->top = std::min(rect->top, r.top);
          rect->right = std::max(rect->right, r.right), rect->bottom = std::max(rect->bottom, r.bottom);
        }
        first = false;
      } else if (leaf->isReady()) {
        leaf->draw(r, color, context);
      }
      // Also done for a leaf that is not ready, so its neighbours do not shift when it appears.
      penX += leaf->advance();
    }
    if (!rect) device->setTexture(nullptr);
    device->restoreColorState(saved);
  }
};

DirectXOutlineFont::DirectXOutlineFont() : impl_(std::make_unique<Impl>()) {}

DirectXOutlineFont::~DirectXOutlineFont() {
  impl_->font_.reset();
  impl_->releaseGlyphs(kDestructorReleaseLine);
}

bool DirectXOutlineFont::initUpdate(const char* faceName) {
  impl_->face_ = faceName ? faceName : "";
  impl_->rebuild();
  return true;
}

void DirectXOutlineFont::print(int x, int y, const char* text, std::uint32_t argb, int, int) {
  impl_->drawText(nullptr, text, x, y, argb, nullptr);
}

void DirectXOutlineFont::stringPrint(DrawContext* context, int x, int y, const char* text, int) {
  // The colour passed here matters only without a context, where it is white; with one, drawText
  // works out its own from the base and font colours.
  const std::uint32_t argb = context ? gfx::colorToArgb(context->font_color) : 0xFFFFFFFFu;
  impl_->drawText(nullptr, text, x, y, argb, context);
}

void DirectXOutlineFont::calcSize(FontRect* rect, int x, int y, const char* text) {
  // A null pointer would make drawText draw, so the measuring goes into a local rectangle even
  // when the caller wants no result.
  FontRect measured;
  impl_->drawText(&measured, text, x, y, 0, nullptr);
  if (rect) *rect = measured;
}

const math::Vector4* DirectXOutlineFont::getFontSize() { return &impl_->cell_; }

void DirectXOutlineFont::setFontSizePt(int points) {
  const int pixels = std::abs(pointsToPixels(points));
  // getFontSize shows the new size at once, but the glyphs keep the old one until changeFont.
  impl_->cell_.y = static_cast<float>(pixels);
  impl_->cell_.x = impl_->cell_.y * 0.5f;
}

void DirectXOutlineFont::setFontSizePx(int pixels) {
  // Read as unsigned, so -1 becomes about 4.29 billion, which rebuild then limits to the largest
  // int.
  impl_->cell_.y = static_cast<float>(static_cast<std::uint32_t>(pixels));
  impl_->cell_.x = impl_->cell_.y * 0.5f;
}

void DirectXOutlineFont::setFontName(const char* faceName) { impl_->face_ = faceName ? faceName : ""; }

const char* DirectXOutlineFont::getFontName() { return impl_->face_.c_str(); }

bool DirectXOutlineFont::changeFont() {
  // The old glyphs must go before the rebuild, because createGlyphs skips every code unit that
  // already has one.
  impl_->releaseGlyphs(kChangeFontReleaseLine);
  impl_->rebuild();
  return true;
}

// Used when a glyph is rendered: glyphs already made keep their look until changeFont, while new
// ones take the new width.
void DirectXOutlineFont::setPenSize(int width) { impl_->pen_size_ = width; }
void DirectXOutlineFont::setQuarity(int quality) { impl_->quality_ = quality; }

int DirectXOutlineFont::penSize() const { return impl_->pen_size_; }
int DirectXOutlineFont::quality() const { return impl_->quality_; }
bool DirectXOutlineFont::hasFont() const { return impl_->font_ != nullptr; }
FontLeaf* DirectXOutlineFont::glyph(char16_t unit) const { return impl_->find(unit); }
std::size_t DirectXOutlineFont::glyphCount() const { return impl_->glyphs_.size(); }

}  // namespace rk::font
