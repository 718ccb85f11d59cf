// Replaces the RandR monitors of the display ($DISPLAY) by the given ones.
//   orbiqua_set_monitors [+]NAME=X,Y,W,H[@] ...
// "+" makes the monitor the primary one; "@" gives it the screen's first output, so
// that the server's own monitor for that output goes away. Exit code 0 on success.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (resources == nullptr || resources->noutput == 0) return 1;
  RROutput output = resources->outputs[0];

  int count = 0;
  XRRMonitorInfo* existing = XRRGetMonitors(display, root, False, &count);
  for (int i = 0; i < count; ++i) {
    if (!existing[i].automatic) XRRDeleteMonitor(display, root, existing[i].name);
  }
  if (existing != nullptr) XRRFreeMonitors(existing);

  for (int i = 1; i < argc; ++i) {
    std::string spec = argv[i];
    const bool primary = !spec.empty() && spec[0] == '+';
    if (primary) spec.erase(0, 1);
    const bool takesOutput = !spec.empty() && spec.back() == '@';
    if (takesOutput) spec.pop_back();
    const auto eq = spec.find('=');
    int x = 0, y = 0, w = 0, h = 0;
    if (eq == std::string::npos || std::sscanf(spec.c_str() + eq + 1, "%d,%d,%d,%d", &x, &y, &w, &h) != 4) {
      std::fprintf(stderr, "bad monitor: %s\n", argv[i]);
      return 1;
    }
    XRRMonitorInfo* info = XRRAllocateMonitor(display, takesOutput ? 1 : 0);
    info->name = XInternAtom(display, spec.substr(0, eq).c_str(), False);
    info->primary = primary ? True : False;
    info->automatic = False;
    info->x = x;
    info->y = y;
    info->width = w;
    info->height = h;
    info->mwidth = w / 4;
    info->mheight = h / 4;
    if (takesOutput) info->outputs[0] = output;
    XRRSetMonitor(display, root, info);
    XRRFreeMonitors(info);
  }
  XRRFreeScreenResources(resources);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
