// Desktop notifications against a private session bus with a stand-in notification
// service, and without any bus.
#include "platform/notification.h"
#include "platform/process.h"
#include "tests/support/scratch_environment.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;

namespace {

const char kIntrospection[] =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method></interface></node>";

// A notification service on its own connection and thread: answers every Notify with the
// next id and writes down what it was asked.
class StandInService {
 public:
  bool Start(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    bool ok = connection_ != nullptr;
    if (ok) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable = {&StandInService::OnCall, nullptr, nullptr, {}};
      registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                        info->interfaces[0], &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(info);
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
          5000, nullptr, &error);
      ok = reply != nullptr;
      if (reply != nullptr) g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_main_context_pop_thread_default(context_);
    if (!ok) return false;
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    return true;
  }
  ~StandInService() {
    if (thread_.joinable()) {
      g_main_loop_quit(loop_);
      g_main_context_wakeup(context_);
      thread_.join();
    }
    if (connection_ != nullptr) {
      if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (loop_ != nullptr) g_main_loop_unref(loop_);
    if (context_ != nullptr) g_main_context_unref(context_);
  }

  struct Call {
    std::string app, summary, body;
    guint32 replaces = 0;
    gint32 timeout = 0;
  };
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<StandInService*>(self);
    Call call;
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    GVariant *actions = nullptr, *hints = nullptr;
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &call.replaces, &icon, &summary, &body, &actions,
                  &hints, &call.timeout);
    call.app = app;
    call.summary = summary;
    call.body = body;
    g_variant_unref(actions);
    g_variant_unref(hints);
    guint32 id = 0;
    {
      std::lock_guard<std::mutex> lock(service->mutex_);
      service->calls_.push_back(call);
      id = static_cast<guint32>(40 + service->calls_.size());
    }
    (void)method;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Call> calls_;
};

class NotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<test_support::ScratchEnvironment>("orbiqua-notify");
    ASSERT_FALSE(env_->Path().empty());
    scratch_ = env_->Path().string();
    env_->Unset("DBUS_SESSION_BUS_ADDRESS");
    env_->Set("XDG_RUNTIME_DIR", scratch_);
  }
  void TearDown() override {
    if (bus_.Valid()) {
      bus_.Terminate();
      bus_.Wait(10000);
    }
    env_.reset();
  }

  // A private session bus at $XDG_RUNTIME_DIR/bus.
  bool StartBus() {
    const std::string socket = scratch_ + "/bus";
    // A bus of its own that starts no services: only the stand-in answers.
    const std::string config = scratch_ + "/bus.conf";
    {
      FILE* f = std::fopen(config.c_str(), "w");
      if (f == nullptr) return false;
      std::fprintf(f,
                   "<busconfig><type>session</type><listen>unix:path=%s</listen>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n",
                   socket.c_str());
      std::fclose(f);
    }
    bus_ = Process::Start("/usr/bin/dbus-daemon",
                          {"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"}, "");
    if (!bus_.Valid()) return false;
    for (int i = 0; i < 400; ++i) {
      struct stat st {};
      if (stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  std::unique_ptr<test_support::ScratchEnvironment> env_;
  std::string scratch_;
  Process bus_;
};

TEST_F(NotificationTest, WithoutABusNothingIsShown) {
  EXPECT_EQ(SessionBusAddress(), "");
  DesktopNotifications notifications("Test");
  EXPECT_FALSE(notifications.Show("Title", "Text", 3000));
}

TEST_F(NotificationTest, ServiceGetsTheNotificationAndTheNextOneReplacesIt) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
  ASSERT_TRUE(StartBus());
  EXPECT_EQ(SessionBusAddress(), "unix:path=" + scratch_ + "/bus");

  // A bus without a notification service: not shown.
  DesktopNotifications notifications("Orbiqua 3D Animated Wallpaper");
  EXPECT_FALSE(notifications.Show("Title", "Text", 3000));

  StandInService service;
  ASSERT_TRUE(service.Start(SessionBusAddress()));
  EXPECT_TRUE(notifications.Show("Orbiqua 3D Animated Wallpaper", "Wallpaper has been stopped.", 3000));
  EXPECT_TRUE(notifications.Show("Orbiqua 3D Animated Wallpaper", "bad \xff text", 1000));
  const auto calls = service.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].app, "Orbiqua 3D Animated Wallpaper");
  EXPECT_EQ(calls[0].summary, "Orbiqua 3D Animated Wallpaper");
  EXPECT_EQ(calls[0].body, "Wallpaper has been stopped.");
  EXPECT_EQ(calls[0].timeout, 3000);
  EXPECT_EQ(calls[0].replaces, 0u);
  EXPECT_EQ(calls[1].replaces, 41u);  // the id of the first
  EXPECT_EQ(calls[1].timeout, 1000);
  EXPECT_TRUE(g_utf8_validate(calls[1].body.c_str(), -1, nullptr));
}

}  // namespace
