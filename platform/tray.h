// The notification-area icon: the X11 system-tray protocol. The icon is a small window of
// our own, drawn with cairo, that asks the tray host (the owner of the selection
// _NET_SYSTEM_TRAY_S<screen>) to dock it (SYSTEM_TRAY_REQUEST_DOCK) and is then embedded
// by the host (XEmbed).
//
// The icon has its own connection to the X server and a thread that serves it: it draws the
// icon, turns clicks on it into the callback message posted to the owner window (wParam the
// icon's id, lParam the mouse message: WM_LBUTTONUP, WM_RBUTTONUP, ...), and when a tray
// host announces itself (a new panel, a restarted one) posts the registered message
// "TaskbarCreated" to the owner, which should then modify the icon and, when that fails,
// add it again.
#pragma once

#include "platform/messages.h"

#include <memory>
#include <string>

namespace platform {

// The name of the registered message that tells that a tray host started.
constexpr char kTaskbarCreatedMessage[] = "TaskbarCreated";

// The class (WM_CLASS) of the icon's window.
constexpr char kTrayIconClass[] = "Orbiqua Tray Icon";

struct TrayIconData {
  WindowHandle owner = 0;        // the window that gets the callback messages
  unsigned id = 0;               // the icon's id, wParam of the callback message
  unsigned callbackMessage = 0;  // the code of the callback message; 0: none
  std::string tip;               // the icon's title, shown by hosts that show one
};

class TrayIcon {
 public:
  TrayIcon();
  ~TrayIcon();  // removes the icon
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Adds the icon: docks it with the tray host that runs now. False without a display or
  // without a tray host; the icon then keeps listening, so that a host that starts later
  // makes "TaskbarCreated" arrive at the owner.
  bool Add(const TrayIconData& data);
  // Changes the tip of an icon that is docked with the host that runs now; false otherwise
  // (never added, removed, or the host it was docked with went away).
  bool Modify(const TrayIconData& data);
  // Removes the icon (its window, its thread and its connection).
  void Delete();

  // Whether the icon is docked with the host that runs now.
  bool IsDocked() const;
  // The icon's window; 0 while it is not docked.
  WindowHandle IconWindow() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform
