/*
 * Keeps a window of complex samples and runs a fast Fourier transform over it, for C++ callers and
 * for Lua scripts. init sets the window size, join adds values, and calc transforms a copy, so the
 * samples stay as they were and more can be joined afterwards. In each sample the real part starts
 * as the entry's index and the imaginary part carries the joined value. The Lua functions fetch
 * the object, forward to the method of the same name and clear the stack.
 */
#include "math/rk_fft.h"

#include <cmath>
#include <utility>

#include "kernel/rk_error_log.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"

namespace rk::math {

const script::LuaClass kFFTClass{"rk::math::FFT"};

struct FFT::Impl {
  std::vector<Complex> samples;
  std::vector<Complex> result;
  // Index the next join writes to, capped at the last entry; getEntrySize returns it, so 16
  // entries report at most 15.
  std::uint32_t cursor = 0;
};

namespace {

// n & (n - 1) clears the lowest set bit: 16 & 15 is 0, while 12 & 11 leaves 8. Zero is excluded
// separately, since it would pass the bit test.
bool isPowerOfTwo(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Bit reversal then Danielson-Lanczos butterflies over the entries viewed as
// n = 2 * count floats with 1-based indices: data(2k + 1) is the real part of
// entry k, data(2k + 2) its imaginary part. The twiddle recurrence and the
// butterfly products run in double precision; the data stay float.
void transform(std::vector<FFT::Complex>& entries, int sign) {
  const std::size_t n = entries.size() * 2;
  // front() needs at least one entry, which calc ensures. The flat view relies on each imaginary
  // part directly following its real part.
  float* base = &entries.front().real;
  auto data = [base](std::size_t k) -> float& { return base[k - 1]; };

  // j is the bit-reversed partner of i. With 4 entries (n = 8), i = 1, 3, 5, 7 meets j = 1, 5, 3,
  // 7. Swapping only when j > i exchanges entries 1 and 2 once instead of swapping them back at i
  // = 5.
  std::size_t j = 1;
  for (std::size_t i = 1; i < n; i += 2) {
    if (j > i) {
      std::swap(data(j), data(i));
      std::swap(data(j + 1), data(i + 1));
    }
    std::size_t m = n / 2;
    while (m >= 2 && j > m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }

  // mmax is the length in floats of the blocks already transformed. It starts at 2, a single
  // entry, and doubles with each pass until one block covers all n floats.
  std::size_t mmax = 2;
  while (n > mmax) {
    const std::size_t istep = 2 * mmax;
    const double theta = sign * (6.283185307179586 / static_cast<double>(mmax));
    const double wtemp = std::sin(0.5 * theta);
    // This equals cos(theta) - 1. The half-angle form avoids subtracting two nearly equal numbers
    // when theta is small.
    const double wpr = -2.0 * wtemp * wtemp;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (std::size_t m = 1; m < mmax; m += 2) {
      for (std::size_t i = m; i <= n; i += istep) {
        const std::size_t k = i + mmax;
        const double tempr = wr * data(k) - wi * data(k + 1);
        const double tempi = wr * data(k + 1) + wi * data(k);
        // The entry at k is written first because both results need the old value at i; updating i
        // first would spoil the difference.
        data(k) = static_cast<float>(data(i) - tempr);
        data(k + 1) = static_cast<float>(data(i + 1) - tempi);
        data(i) = static_cast<float>(data(i) + tempr);
        data(i + 1) = static_cast<float>(data(i + 1) + tempi);
      }
      // wi needs the old wr, which the next line overwrites. With mmax = 4 and sign = 1, wpr is -1
      // and wpi is 1, so the factor turns from (1, 0) to (0, 1), a quarter turn.
      const double wprev = wr;
      wr = wr + (wr * wpr - wi * wpi);
      wi = wi + (wi * wpr + wprev * wpi);
    }
    // The results are not divided by the entry count: a pass with sign 1 followed by one with -1
    // gives the input times that count.
    mmax = istep;
  }
}

// ------------------------------------------------------------ Lua methods

FFT* self(lua_State* L, const char* name) {
  // The object is the first Lua argument. A null result is reported under the caller's name, and
  // the callers then skip the method.
  auto* fft = script::toLuaObject<FFT>(L, 1, kFFTClass);
  if (!fft) script::reportNullObject(name);
  return fft;
}

int lua_FFT_init(lua_State* L) {
  if (FFT* fft = self(L, "rk::math::`anonymous-namespace'::lua_FFT_init")) fft->init(script::toIntArg(L, 2));
  lua_settop(L, 0);
  return 0;
}

int lua_FFT_join(lua_State* L) {
  if (FFT* fft = self(L, "rk::math::`anonymous-namespace'::lua_FFT_join")) fft->join(script::toFloatArg(L, 2));
  lua_settop(L, 0);
  return 0;
}

int lua_FFT_clear(lua_State* L) {
  if (FFT* fft = self(L, "rk::math::`anonymous-namespace'::lua_FFT_clear")) fft->clear();
  lua_settop(L, 0);
  return 0;
}

int lua_FFT_popFront(lua_State* L) {
  if (FFT* fft = self(L, "rk::math::`anonymous-namespace'::lua_FFT_popFront")) fft->popFront();
  lua_settop(L, 0);
  return 0;
}

int lua_FFT_getEntrySize(lua_State* L) {
  FFT* fft = self(L, "rk::math::`anonymous-namespace'::lua_FFT_getEntrySize");
  // Clears the arguments first, so that the number pushed below is the only value on the stack.
  // Without an object the script gets no value.
  lua_settop(L, 0);
  if (!fft) return 0;
  lua_pushnumber(L, fft->getEntrySize());
  return 1;
}

int lua_FFT_rewriteReal(lua_State* L) {
  if (FFT* fft = self(L, "rk::math::`anonymous-namespace'::lua_FFT_rewriteReal"))
    fft->rewriteReal(script::toInt64Arg(L, 2), script::toFloatArg(L, 3));
  lua_settop(L, 0);
  return 0;
}

int lua_FFT_rewriteImaginary(lua_State* L) {
  if (FFT* fft = self(L, "rk::math::`anonymous-namespace'::lua_FFT_rewriteImaginary"))
    fft->rewriteImaginary(script::toInt64Arg(L, 2), script::toFloatArg(L, 3));
  lua_settop(L, 0);
  return 0;
}

int lua_FFT_calc(lua_State* L) {
  if (FFT* fft = self(L, "rk::math::`anonymous-namespace'::lua_FFT_calc")) fft->calc(script::toIntArg(L, 2));
  lua_settop(L, 0);
  return 0;
}

int lua_FFT_getResultSize(lua_State* L) {
  FFT* fft = self(L, "rk::math::`anonymous-namespace'::lua_FFT_getResultSize");
  lua_settop(L, 0);
  if (!fft) return 0;
  lua_pushnumber(L, fft->getResultSize());
  return 1;
}

int lua_FFT_getResult(lua_State* L) {
  FFT* fft = self(L, "rk::math::`anonymous-namespace'::lua_FFT_getResult");
  lua_settop(L, 0);
  if (!fft) return 0;
  lua_pushnumber(L, fft->getResult());
  return 1;
}

// Kept for scripts that call it; there is nothing to dump.
int lua_FFT_dumpResult(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

// Method names as scripts see them; the null pair marks the end of the list.
const rk::script::NamedBinding kMethods[] = {
    {"init", rk::script::guarded<lua_FFT_init>},
    {"join", rk::script::guarded<lua_FFT_join>},
    {"clear", rk::script::guarded<lua_FFT_clear>},
    {"popFront", rk::script::guarded<lua_FFT_popFront>},
    {"getEntrySize", rk::script::guarded<lua_FFT_getEntrySize>},
    {"rewriteReal", rk::script::guarded<lua_FFT_rewriteReal>},
    {"rewriteImaginary", rk::script::guarded<lua_FFT_rewriteImaginary>},
    {"calc", rk::script::guarded<lua_FFT_calc>},
    {"getResultSize", rk::script::guarded<lua_FFT_getResultSize>},
    {"getResult", rk::script::guarded<lua_FFT_getResult>},
    {"dumpResult", rk::script::guarded<lua_FFT_dumpResult>},
    {nullptr, nullptr},
};

}  // namespace

FFT::FFT() : impl_(std::make_unique<Impl>()) { resize(16); }
FFT::~FFT() = default;

void FFT::registerMethods(lua_State* L) { script::setMethods(L, kMethods); }
void FFT::setMetatable(lua_State* L) {
  script::setObjectMetatable(L, script::guardedCollector<script::lua_gcDeleteObject<FFT, kFFTClass>>);
}

void FFT::resize(std::uint32_t count) {
  impl_->samples.resize(count);
  // Resizing discards all joined values: every entry is rewritten with its index and 0. The result
  // gets the same content, so getResult gives 0 until calc has run.
  for (std::uint32_t j = 0; j < count; ++j) impl_->samples[j] = {static_cast<float>(j), 0.0f};
  impl_->result = impl_->samples;
  impl_->cursor = 0;
}

// init(0) empties the window, as resize(0) does; only a negative size is ignored.
void FFT::init(int n) {
  if (n < 0) return;
  // The bound is halved because the window gets 2 * n entries; checking before the multiplication
  // also rules out overflow.
  if (static_cast<std::uint32_t>(n) > kMaxEntries / 2) {
    debug::writeErrorLog("src/math/rk_fft", __LINE__, "rk::math::FFT::init");
    return;
  }
  // init(8) gives 16 entries. init(6) gives 12, not a power of two, and calc then does nothing.
  resize(2 * static_cast<std::uint32_t>(n));
}

void FFT::join(float value) {
  std::vector<Complex>& s = impl_->samples;
  // Without this return, size() - 1 would wrap around on an empty window.
  if (s.empty()) return;
  const std::uint32_t last = static_cast<std::uint32_t>(s.size() - 1);
  if (impl_->cursor >= last) popFront();
  const std::uint32_t at = impl_->cursor < last ? impl_->cursor : last;
  s[at] = {static_cast<float>(at), value};
  impl_->cursor = at + 1 < last ? at + 1 : last;
}

// Moves only the values; the real parts keep their places. The last entry keeps its old value,
// which join overwrites right after the shift.
void FFT::popFront() {
  std::vector<Complex>& s = impl_->samples;
  for (std::size_t i = 1; i < s.size(); ++i) s[i - 1].imaginary = s[i].imaginary;
}

std::uint32_t FFT::getEntrySize() const { return impl_->cursor; }

// Indices count from 1, as in Lua: index 1 changes samples[0]. Anything below 1 or past the end is
// ignored.
void FFT::rewriteReal(std::int64_t index, float value) {
  if (index >= 1 && static_cast<std::uint64_t>(index) <= impl_->samples.size()) impl_->samples[index - 1].real = value;
}

void FFT::rewriteImaginary(std::int64_t index, float value) {
  if (index >= 1 && static_cast<std::uint64_t>(index) <= impl_->samples.size())
    impl_->samples[index - 1].imaginary = value;
}

void FFT::calc(int sign) {
  // For other sizes, including an empty window, the previous result stays in place.
  if (!isPowerOfTwo(impl_->samples.size())) return;
  impl_->result = impl_->samples;
  transform(impl_->result, sign);
}

std::uint32_t FFT::getResultSize() const { return static_cast<std::uint32_t>(impl_->result.size()); }
// Gives only the imaginary part of the first entry, or 0 when the result is empty; result() gives
// access to the rest.
float FFT::getResult() const { return impl_->result.empty() ? 0.0f : impl_->result.front().imaginary; }

const std::vector<FFT::Complex>& FFT::samples() const { return impl_->samples; }
const std::vector<FFT::Complex>& FFT::result() const { return impl_->result; }

}  // namespace rk::math
