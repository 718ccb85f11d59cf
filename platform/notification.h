// Desktop notifications (the balloon of the notification-area icon): the notification
// service of the session bus (org.freedesktop.Notifications over D-Bus).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class Notifications {
 public:
  virtual ~Notifications() = default;
  // Shows a notification with a title and a text for `timeoutMs` milliseconds. A newer
  // notification replaces the one shown before it. False when no notification service
  // answered; nothing is shown then.
  virtual bool Show(const std::string& title, const std::string& text, int timeoutMs) = 0;
};

// Notifications through the session bus. Each notification opens a private connection to
// the bus ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; a bus is never started for
// it) and waits up to two seconds for the service's answer.
class DesktopNotifications : public Notifications {
 public:
  explicit DesktopNotifications(std::string applicationName);
  bool Show(const std::string& title, const std::string& text, int timeoutMs) override;

 private:
  std::string applicationName_;
  std::uint32_t lastId_ = 0;
};

// The session bus's address as this process would use it; empty when there is none.
std::string SessionBusAddress();

}  // namespace platform
