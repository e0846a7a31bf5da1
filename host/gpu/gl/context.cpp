#include "host/gpu/gl/context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

#include "host/gpu/gl/driver_exit.h"
#include "host/sdl_error.h"
#include "host/ui/display_loss.h"
#include "host/ui/window_internal.h"

namespace host::gpu::gl {
namespace {

struct Context {
  bool tried = false;
  bool ok = false;
  std::string error;
  const char* kind = "";
  double startupMs = 0;
  std::set<std::string> extensions;
  // SDL path
  SDL_Window* helper = nullptr;
  SDL_GLContext sdl = nullptr;
  // EGL path
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext egl = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
};

Context& context() {
  static Context c;
  return c;
}

bool hasWord(const char* list, const char* word) {
  if (!list) return false;
  const std::size_t n = std::strlen(word);
  for (const char* p = std::strstr(list, word); p; p = std::strstr(p + 1, word))
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

// Whether the game's display has gone, after a round trip that notes a
// connection that ended unnoticed. During start-up a loss ends the process
// here, before GLX is entered over the lost connection.
bool displayGone() {
  ui::detail::checkX11Connection();
  ui::holdAtStartUpLoss();
  return ui::displayLost();
}

bool makeWithSdl(Context& c) {
  // The same pixel format as the game window's, so the context can draw there.
  ui::detail::setGlWindowAttributes();
  c.helper = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (c.helper && !ui::displayLost()) c.sdl = SDL_GL_CreateContext(c.helper);
  // The display may have gone meanwhile: what was made on it is left to the
  // process's end (SDL and GLX would ask the lost connection about it).
  if (ui::displayLost()) {
    c.error = "the display was lost";
    c.sdl = nullptr;
    c.helper = nullptr;
    return false;
  }
  if (!c.sdl) {
    c.error = host::sdl::errorText();
    if (c.helper) SDL_DestroyWindow(c.helper);
    c.helper = nullptr;
    return false;
  }
  ui::holdAtStartUpLoss();
  if (SDL_GL_MakeCurrent(c.helper, c.sdl) != 0) {
    c.error = host::sdl::errorText();
    SDL_GL_DeleteContext(c.sdl);
    SDL_DestroyWindow(c.helper);
    c.sdl = nullptr;
    c.helper = nullptr;
    return false;
  }
  c.kind = "sdl";
  return true;
}

EGLDisplay platformDisplay(const char** kind) {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLint major = 0, minor = 0;
  if (getPlatformDisplay && hasWord(client, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) {
      *kind = "egl-surfaceless";
      return d;
    }
  }
  auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  if (getPlatformDisplay && queryDevices && hasWord(client, "EGL_EXT_platform_device")) {
    EGLDeviceEXT devices[4];
    EGLint count = 0;
    if (queryDevices(4, devices, &count) && count > 0) {
      EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
      if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) {
        *kind = "egl-device";
        return d;
      }
    }
  }
  EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) {
    *kind = "egl-pbuffer";
    return d;
  }
  return EGL_NO_DISPLAY;
}

bool makeWithEgl(Context& c) {
  c.display = platformDisplay(&c.kind);
  if (c.display == EGL_NO_DISPLAY) {
    c.error = "no EGL display";
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    c.error = "EGL cannot bind desktop OpenGL";
    return false;
  }
  const char* ext = eglQueryString(c.display, EGL_EXTENSIONS);
  const bool configless = hasWord(ext, "EGL_KHR_no_config_context") || hasWord(ext, "EGL_MESA_configless_context");
  const bool surfaceless = hasWord(ext, "EGL_KHR_surfaceless_context");
  EGLConfig config = nullptr;
  if (!configless || !surfaceless) {
    const EGLint want[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint found = 0;
    if (!eglChooseConfig(c.display, want, &config, 1, &found) || found < 1) {
      c.error = "no EGL configuration for OpenGL";
      return false;
    }
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,       3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  c.egl = eglCreateContext(c.display, config, EGL_NO_CONTEXT, attributes);
  if (c.egl == EGL_NO_CONTEXT) {
    c.error = "EGL cannot create an OpenGL 3.3 core context";
    return false;
  }
  if (!surfaceless) {
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    c.surface = eglCreatePbufferSurface(c.display, config, size);
  }
  if (!eglMakeCurrent(c.display, c.surface, c.surface, c.egl)) {
    c.error = "EGL cannot make the context current";
    return false;
  }
  return true;
}

bool versionAtLeast33() {
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  return major > 3 || (major == 3 && minor >= 3);
}

// A software rasteriser (llvmpipe) takes its per-frame working blocks from
// the heap and frees them when the frame is drawn. With the default trim
// threshold those pages go back to the system every frame and fault in again
// in the next one, which cost two thirds of a core at 30 frames a second on
// the title screen. A high threshold keeps them.
void keepFreedHeapPages() {
#ifdef M_TRIM_THRESHOLD
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

}  // namespace

bool ensureContext(std::string* error) {
  Context& c = context();
  if (!c.tried) {
    c.tried = true;
    keepFreedHeapPages();
    const auto start = std::chrono::steady_clock::now();
    // Not on a display that has gone: SDL would make the context on the lost
    // connection (and reads what the server never answered).
    const bool display = ui::detail::ensureVideo() && !ui::detail::videoIsHeadless() && !displayGone();
    // A display that stops answering keeps GLX waiting here.
    std::optional<ui::detail::DisplayWait> wait;
    if (display) wait.emplace();
    // Without an SDL context nothing reaches the window, but drawing still works.
    {
      detail::MakingContext making;
      c.ok = (display && makeWithSdl(c)) || makeWithEgl(c);
    }
    if (c.ok && !versionAtLeast33()) {
      c.ok = false;
      c.error = "the context is older than OpenGL 3.3";
    }
    if (c.ok) {
      GLint count = 0;
      glGetIntegerv(GL_NUM_EXTENSIONS, &count);
      for (GLint i = 0; i < count; ++i)
        c.extensions.insert(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))));
    }
    c.startupMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  if (!c.ok) {
    if (error) *error = c.error;
    return false;
  }
  if (c.sdl && SDL_GL_GetCurrentContext() != c.sdl) SDL_GL_MakeCurrent(c.helper, c.sdl);
  if (c.egl != EGL_NO_CONTEXT && eglGetCurrentContext() != c.egl) eglMakeCurrent(c.display, c.surface, c.surface, c.egl);
  return true;
}

double contextStartupMs() { return context().startupMs; }
const char* contextKind() { return context().kind; }
bool hasExtension(const char* name) { return context().extensions.count(name) != 0; }

std::string rendererName() {
  if (!context().ok) return {};
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return name ? name : "";
}

bool softwareRenderer() {
  std::string name = rendererName();
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "software"})
    if (name.find(software) != std::string::npos) return true;
  return false;
}

namespace {

// Before a window the context draws into goes, the context moves back to the
// helper window, so that it never draws into a destroyed window.
void leaveWindow(SDL_Window* window) {
  Context& c = context();
  if (c.sdl && SDL_GL_GetCurrentWindow() == window) SDL_GL_MakeCurrent(c.helper, c.sdl);
}

}  // namespace

void leaveWindows() {
  Context& c = context();
  if (c.sdl && SDL_GL_GetCurrentWindow() != c.helper) SDL_GL_MakeCurrent(c.helper, c.sdl);
}

bool drawIntoWindow(SDL_Window* window, std::string* error) {
  Context& c = context();
  if (!c.ok || !c.sdl) {
    *error = std::string("the GL context has no window (made by ") + (c.ok ? c.kind : "nothing") + ")";
    return false;
  }
  if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
    *error = "the window was made without OpenGL";
    return false;
  }
  if (SDL_GL_GetCurrentWindow() == window && SDL_GL_GetCurrentContext() == c.sdl) return true;
  if (SDL_GL_MakeCurrent(window, c.sdl) != 0) {
    *error = host::sdl::errorText();
    SDL_GL_MakeCurrent(c.helper, c.sdl);
    return false;
  }
  ui::detail::setWindowGoingHook(&leaveWindow);
  return true;
}

}  // namespace host::gpu::gl
