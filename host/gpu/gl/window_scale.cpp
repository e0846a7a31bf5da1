#include "host/gpu/gl/window_scale.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <system_error>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace host::gpu::gl {
namespace {

// A window pixel's two nearest picture pixels along one axis: `at` and
// `at + 1`, the second weighing `weight` of 256.
struct Tap {
  int at = 0;
  std::uint32_t weight = 0;
};

// The taps of window pixels [from, to) of an axis where `size` picture pixels
// fill `placeSize` window pixels from `placeAt`.
void computeTaps(int from, int to, int size, int placeAt, int placeSize, std::vector<Tap>* taps) {
  taps->clear();
  for (int d = from; d < to; ++d) {
    const double u = (d - placeAt + 0.5) * size / placeSize - 0.5;
    const double below = std::floor(u);
    Tap tap{static_cast<int>(below), static_cast<std::uint32_t>(std::lround((u - below) * 256.0))};
    if (tap.weight == 256) {
      ++tap.at;
      tap.weight = 0;
    }
    if (tap.at < 0) tap = {0, 0};
    if (tap.at >= size - 1) tap = {size - 1, 0};
    taps->push_back(tap);
  }
}

// (a * (256 - f) + b * f + 128) >> 8 in each byte: two channels per multiply,
// 16 bits apart, none carrying into the next.
inline std::uint32_t lerp(std::uint32_t a, std::uint32_t b, std::uint32_t f) {
  const std::uint32_t g = 256 - f;
  const std::uint32_t rb = (((a & 0xFF00FFu) * g + (b & 0xFF00FFu) * f + 0x800080u) >> 8) & 0xFF00FFu;
  const std::uint32_t ag = (((a >> 8) & 0xFF00FFu) * g + ((b >> 8) & 0xFF00FFu) * f + 0x800080u) & 0xFF00FF00u;
  return rb | ag;
}

#ifdef __SSE2__
// lerp of four pixels, the weights of the first two in `fLow`, of the last two
// in `fHigh` (16 bits a channel).
inline __m128i lerp4(__m128i a, __m128i b, __m128i fLow, __m128i fHigh) {
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(256), half = _mm_set1_epi16(128);
  const __m128i low = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), _mm_sub_epi16(full, fLow)),
                                                  _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), fLow)),
                                    half);
  const __m128i high = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), _mm_sub_epi16(full, fHigh)),
                                                   _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), fHigh)),
                                     half);
  return _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8));
}
#endif

// out[i] = lerp(a[i], b[i], f) for one weight.
void blendRows(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t f, std::uint32_t* out, int count) {
  int i = 0;
#ifdef __SSE2__
  const __m128i weight = _mm_set1_epi16(static_cast<short>(f));
  for (; i + 4 <= count; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), lerp4(x, y, weight, weight));
  }
#endif
  for (; i < count; ++i) out[i] = lerp(a[i], b[i], f);
}

// One picture row scaled along x: out[i] = lerp(row[at], row[at + 1], weight)
// of tap i. `left` and `right` are scratch for the gathered pixels,
// `weights` the taps' weights four times over.
void scaleRow(const std::uint32_t* row, const std::vector<Tap>& taps, const std::vector<std::uint16_t>& weights,
              std::uint32_t* left, std::uint32_t* right, std::uint32_t* out) {
  const int count = static_cast<int>(taps.size());
  for (int i = 0; i < count; ++i) {
    left[i] = row[taps[i].at];
    right[i] = taps[i].weight ? row[taps[i].at + 1] : left[i];
  }
  int i = 0;
#ifdef __SSE2__
  for (; i + 4 <= count; i += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
    const __m128i fLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&weights[std::size_t(i) * 4]));
    const __m128i fHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&weights[std::size_t(i) * 4 + 8]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), lerp4(a, b, fLow, fHigh));
  }
#endif
  for (; i < count; ++i) out[i] = lerp(left[i], right[i], taps[i].weight);
}

// Writes the window rows of `r` (inside the window and the place).
void scaleRows(const PixelPlane& picture, const PixelPlane& window, const ui::Rect& place, const PixelRect& r) {
  std::vector<Tap> columns, rows;
  computeTaps(r.left, r.right, picture.width, place.x, place.width, &columns);
  computeTaps(r.top, r.bottom, picture.height, place.y, place.height, &rows);
  const int width = r.right - r.left;
  std::vector<std::uint16_t> weights(std::size_t(width) * 4);
  for (int i = 0; i < width; ++i)
    for (int c = 0; c < 4; ++c) weights[std::size_t(i) * 4 + c] = static_cast<std::uint16_t>(columns[i].weight);
  // Picture rows scaled along x, two at a time: window rows walk down the
  // picture, so each is scaled once.
  std::vector<std::uint32_t> scratch(std::size_t(width) * 4);
  std::uint32_t* const left = scratch.data();
  std::uint32_t* const right = left + width;
  std::uint32_t* const slot[2] = {right + width, right + 2 * width};
  int slotRow[2] = {-1, -1};
  auto scaledRow = [&](int y, int keep) -> const std::uint32_t* {
    for (int s = 0; s < 2; ++s)
      if (slotRow[s] == y) return slot[s];
    const int s = slotRow[0] == keep ? 1 : 0;
    scaleRow(picture.pixels + std::size_t(y) * picture.pitch, columns, weights, left, right, slot[s]);
    slotRow[s] = y;
    return slot[s];
  };
  for (int y = r.top; y < r.bottom; ++y) {
    const Tap tap = rows[y - r.top];
    std::uint32_t* out = window.pixels + std::size_t(y) * window.pitch + r.left;
    const std::uint32_t* above = scaledRow(tap.at, tap.at + 1);
    if (tap.weight == 0) {
      std::memcpy(out, above, std::size_t(width) * 4);
      continue;
    }
    const std::uint32_t* below = scaledRow(tap.at + 1, tap.at);
    blendRows(above, below, tap.weight, out, width);
  }
}

// From this many window pixels on, a second thread scales half the rows: the
// rasteriser's threads are idle while a frame is presented.
constexpr std::int64_t kSplitPixels = std::int64_t{1} << 18;

}  // namespace

void scaleLinear(const PixelPlane& picture, const PixelPlane& window, const ui::Rect& place, const PixelRect& part) {
  if (!picture.pixels || !window.pixels || picture.width <= 0 || picture.height <= 0 || place.width <= 0 ||
      place.height <= 0)
    return;
  const PixelRect r = intersection(
      intersection(part, {place.x, place.y, place.x + place.width, place.y + place.height}),
      {0, 0, window.width, window.height});
  if (r.empty()) return;
  if (r.area() < kSplitPixels) {
    scaleRows(picture, window, place, r);
    return;
  }
  const int middle = r.top + (r.bottom - r.top) / 2;
  const PixelRect lower{r.left, middle, r.right, r.bottom};
  std::future<void> other;
  try {
    other = std::async(std::launch::async, scaleRows, std::cref(picture), std::cref(window), std::cref(place), lower);
  } catch (const std::system_error&) {
    // No thread to be had: the rows are scaled here.
  }
  scaleRows(picture, window, place, {r.left, r.top, r.right, other.valid() ? middle : r.bottom});
  if (other.valid()) other.get();
}

}  // namespace host::gpu::gl
