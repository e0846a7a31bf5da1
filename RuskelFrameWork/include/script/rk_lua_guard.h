// No C++ exception may cross a Lua call: Lua unwinds its own errors through
// the C++ frames between it and its protected call, and a foreign exception
// would leave the Lua state half unwound. A binding that fails hard therefore
// parks its exception and raises a Lua error instead; the host code that called
// lua_resume or lua_pcall rethrows the parked exception when the call returns.
#pragma once
#include <cstddef>
#include <exception>

#include <lua.hpp>

namespace rk::script {

// Keeps the exception until the host rethrows it; the first one parked wins.
void parkException(std::exception_ptr exception);
bool hasParkedException();
// Returns the parked exception and forgets it (null when none).
std::exception_ptr takeParkedException();
// Rethrows and forgets the parked exception, if any.
void rethrowParkedException();

// Raises a Lua error whose message is the parked exception's text.
int raiseParkedException(lua_State* L);

// lua_pcall, then the parked exception (if any) is rethrown.
int protectedCall(lua_State* L, int nargs, int nresults);
// lua_resume with no parent, then the parked exception (if any) is rethrown.
int protectedResume(lua_State* L, lua_State* from, int nargs);

// Holds back an exception parked by an outer call while code that must not
// throw (closing a state from a destructor or a collector) runs Lua, and drops
// whatever that code parks.
class ParkedExceptionScope {
 public:
  ParkedExceptionScope() : outer_(takeParkedException()) {}
  ~ParkedExceptionScope() {
    takeParkedException();
    if (outer_) parkException(outer_);
  }
  ParkedExceptionScope(const ParkedExceptionScope&) = delete;
  ParkedExceptionScope& operator=(const ParkedExceptionScope&) = delete;

 private:
  std::exception_ptr outer_;
};

// Runs a binding: a std::exception it throws is parked and becomes a Lua error.
// Lua's own errors are not std::exceptions and pass through untouched. For the
// few functions pushed by hand (a binding run in-line by another); tables and
// registering helpers take a Binding.
template <lua_CFunction F>
int guardedCall(lua_State* L) {
  try {
    return F(L);
  } catch (const std::exception&) {
    parkException(std::current_exception());
  }
  return raiseParkedException(L);
}

template <lua_CFunction F>
struct GuardedBinding;

// A script-callable function that is known to be guarded. Only guarded<F> makes
// one, so a bare lua_CFunction in a registration table does not compile. It
// holds the address of guardedCall<F> and nothing else: pushing it costs what
// pushing the bare function did, and a call through it is the same call.
class Binding {
 public:
  // The end of a table.
  constexpr Binding(std::nullptr_t) noexcept {}
  // Reads as the guarded function (null at the end of a table).
  constexpr operator lua_CFunction() const noexcept { return function_; }

 private:
  template <lua_CFunction F>
  friend struct GuardedBinding;
  constexpr explicit Binding(lua_CFunction function) noexcept : function_(function) {}

  lua_CFunction function_ = nullptr;
};

template <lua_CFunction F>
struct GuardedBinding {
  static constexpr Binding value{&guardedCall<F>};
};

// The binding F wrapped in the guard: what every registration table holds.
template <lua_CFunction F>
inline constexpr Binding guarded = GuardedBinding<F>::value;

// ------------------------------------------------------------- collectors
// A collector (__gc) runs whenever Lua collects: inside any allocation of any
// script, in lua_close, in a report that must not fail. Nothing may leave it:
// a C++ exception it throws is parked (memory running out is then reported by
// the script call that is running, or the next one), and a Lua error it
// raises stays inside its own protected call (out of memory is parked as
// std::bad_alloc). Its stack is empty when it returns.
int runCollector(lua_State* L, lua_CFunction body);

template <lua_CFunction F>
int collectorBody(lua_State* L) {
  try {
    F(L);
  } catch (const std::exception&) {
    parkException(std::current_exception());
  }
  return 0;
}

template <lua_CFunction F>
int collectorCall(lua_State* L) {
  return runCollector(L, &collectorBody<F>);
}

template <lua_CFunction F>
struct GuardedCollectorOf;

// A collector that is known to be guarded: only guardedCollector<F> makes one,
// so a bare lua_CFunction given as a collector does not compile.
class Collector {
 public:
  constexpr operator lua_CFunction() const noexcept { return function_; }

 private:
  template <lua_CFunction F>
  friend struct GuardedCollectorOf;
  constexpr explicit Collector(lua_CFunction function) noexcept : function_(function) {}

  lua_CFunction function_;
};

template <lua_CFunction F>
struct GuardedCollectorOf {
  static constexpr Collector value{&collectorCall<F>};
};

// The collector F wrapped in its guard: what every metatable's __gc holds.
template <lua_CFunction F>
inline constexpr Collector guardedCollector = GuardedCollectorOf<F>::value;

// A name and its binding; a table of them ends in {nullptr, nullptr}.
struct NamedBinding {
  const char* name;
  Binding func;
};

// Pushes the binding as a C closure over the top `upvalues` values.
inline void pushBinding(lua_State* L, Binding binding, int upvalues = 0) {
  lua_pushcclosure(L, binding, upvalues);
}

}  // namespace rk::script
