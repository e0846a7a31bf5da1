// A trap for the X errors of a test's own connection: Xlib's default handler
// ends the whole test binary at the first one.
#pragma once
#include <X11/Xlib.h>

namespace showcase {

// While one lives, an X error of a request made on `display` is noted in it
// rather than handed to the handler there was, which is Xlib's default on the
// tests' connections: it ends the whole test binary. A window that another
// client unmaps or destroys between two requests fails the second: the
// caller's look fails, no more. Errors of other displays go on to the handler
// there was. Traps nest, on one thread.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display) : display_(display), outer_(innermost()) {
    previous_ = XSetErrorHandler(&XErrorTrap::onError);
    innermost() = this;
  }
  // The errors of the requests made meanwhile come in before it goes.
  ~XErrorTrap() {
    XSync(display_, False);
    innermost() = outer_;
    XSetErrorHandler(previous_);
  }
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Whether a request made so far failed, once the server has done them all.
  bool failed() {
    XSync(display_, False);
    return failed_;
  }

 private:
  static XErrorTrap*& innermost() {
    static XErrorTrap* trap = nullptr;
    return trap;
  }
  static int onError(Display* display, XErrorEvent* error) {
    XErrorTrap* outermost = nullptr;
    for (XErrorTrap* trap = innermost(); trap; trap = trap->outer_) {
      if (trap->display_ == display) {
        trap->failed_ = true;
        return 0;
      }
      outermost = trap;
    }
    return outermost && outermost->previous_ ? outermost->previous_(display, error) : 0;
  }

  Display* display_;
  XErrorTrap* outer_;
  XErrorHandler previous_ = nullptr;
  bool failed_ = false;
};

}  // namespace showcase
