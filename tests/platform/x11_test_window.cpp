// A small X11 client for the platform tests: a top-level window that paints
// a known pattern and reports on its standard output what it receives.
//
//   x11_test_window --title T [--wm-name-only] [--geometry WxH+X+Y] [--solid RRGGBB]
//                   [--paint-once]
//
// --paint-once: the window paints at its first exposure only, as a client
// that is hung would.
//
// Lines written: "ready <window id>" once the window is mapped and painted,
// "press X Y", "release X Y", "motion X Y held|free", "key <text>",
// "moved X Y" (root position after a configure), "size W H".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/test_pattern.hpp"

namespace {

struct Options {
  std::string title = "Endfield";
  bool wm_name_only = false;
  int width = 320;
  int height = 200;
  int x = 0;
  int y = 0;
  long solid = -1;
  bool paint_once = false;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--title" && i + 1 < argc) {
      o.title = argv[++i];
    } else if (a == "--wm-name-only") {
      o.wm_name_only = true;
    } else if (a == "--geometry" && i + 1 < argc) {
      std::sscanf(argv[++i], "%dx%d%d%d", &o.width, &o.height, &o.x, &o.y);
    } else if (a == "--paint-once") {
      o.paint_once = true;
    } else if (a == "--solid" && i + 1 < argc) {
      o.solid = std::strtol(argv[++i], nullptr, 16);
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      std::exit(2);
    }
  }
  return o;
}

void say(const char* format, auto... args) {
  std::printf(format, args...);
  std::printf("\n");
  std::fflush(stdout);
}

void paint(Display* d, Window w, GC gc, const Options& o, int width, int height) {
  std::vector<std::uint32_t> pixels(std::size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[std::size_t(y) * width + x] =
          o.solid >= 0 ? std::uint32_t(o.solid) : veltrane::test::pattern_rgb(x, y);
    }
  }
  XImage* image = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(pixels.data()), width, height, 32, width * 4);
  XPutImage(d, w, gc, image, 0, 0, 0, 0, width, height);
  image->data = nullptr;
  XDestroyImage(image);
  XSync(d, False);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  const int screen = DefaultScreen(d);
  XSetWindowAttributes attrs{};
  attrs.background_pixmap = None;
  attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                     StructureNotifyMask;
  const Window w = XCreateWindow(d, RootWindow(d, screen), o.x, o.y, o.width, o.height, 0, 24, InputOutput,
                                 DefaultVisual(d, screen), CWBackPixmap | CWEventMask, &attrs);

  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = o.x;
  hints.y = o.y;
  hints.width = o.width;
  hints.height = o.height;
  XSetWMNormalHints(d, w, &hints);

  char* title = const_cast<char*>(o.title.c_str());
  XTextProperty name{};
  if (o.wm_name_only) {
    // WM_NAME as compound text, no _NET_WM_NAME: the older way of naming.
    Xutf8TextListToTextProperty(d, &title, 1, XCompoundTextStyle, &name);
    XSetWMName(d, w, &name);
    XFree(name.value);
  } else {
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(o.title.data()), int(o.title.size()));
    Xutf8TextListToTextProperty(d, &title, 1, XUTF8StringStyle, &name);
    XSetWMName(d, w, &name);
    XFree(name.value);
  }
  XWMHints wm_hints{};
  wm_hints.flags = InputHint;
  wm_hints.input = True;
  XSetWMHints(d, w, &wm_hints);

  GC gc = XCreateGC(d, w, 0, nullptr);
  XMapRaised(d, w);

  int width = o.width;
  int height = o.height;
  bool ready = false;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    switch (e.type) {
      case Expose:
        if (e.xexpose.count == 0 && !(o.paint_once && ready)) {
          paint(d, w, gc, o, width, height);
          if (!ready) {
            ready = true;
            say("ready %lu", static_cast<unsigned long>(w));
          }
        }
        break;
      case ConfigureNotify: {
        if (e.xconfigure.width != width || e.xconfigure.height != height) {
          width = e.xconfigure.width;
          height = e.xconfigure.height;
          paint(d, w, gc, o, width, height);
          say("size %d %d", width, height);
        }
        int rx = 0;
        int ry = 0;
        Window child = None;
        XTranslateCoordinates(d, w, RootWindow(d, screen), 0, 0, &rx, &ry, &child);
        say("moved %d %d", rx, ry);
        break;
      }
      case ButtonPress:
        if (e.xbutton.button == Button1) say("press %d %d", e.xbutton.x, e.xbutton.y);
        break;
      case ButtonRelease:
        if (e.xbutton.button == Button1) say("release %d %d", e.xbutton.x, e.xbutton.y);
        break;
      case MotionNotify:
        say("motion %d %d %s", e.xmotion.x, e.xmotion.y, (e.xmotion.state & Button1Mask) ? "held" : "free");
        break;
      case KeyPress: {
        char text[16] = {};
        KeySym sym = NoSymbol;
        const int n = XLookupString(&e.xkey, text, sizeof text - 1, &sym, nullptr);
        text[n > 0 ? n : 0] = '\0';
        say("key %s", text);
        break;
      }
      default:
        break;
    }
  }
}
