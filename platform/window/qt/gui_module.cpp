// The entry points of the GUI module (tarvelo-gui.so): the program opens it
// at run time only when it shows its windows on a display.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/error_handling.h"
#include "platform/window/qt/gui_backend.h"

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool xDisplayOpens()
{
    if (env("DISPLAY").empty()) return false;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = c && xcb_connection_has_error(c) == 0;
    if (c) xcb_disconnect(c);
    return ok;
}

// A Wayland compositor listens on its socket, and Qt has the plugin for it.
bool waylandDisplayOpens()
{
    std::string name = env("WAYLAND_DISPLAY");
    if (name.empty()) return false;
    std::string path = name[0] == '/' ? name : env("XDG_RUNTIME_DIR") + "/" + name;
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool listening = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (!listening) return false;
    QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

// Whether Qt will find a display to open. Qt ends the process when it
// cannot; this asks first. Platforms that need no display (offscreen,
// minimal, vnc...) are taken as they are.
bool displayUsable()
{
    if (QApplication::instance()) return true;
    std::string platform = env("QT_QPA_PLATFORM");
    platform = platform.substr(0, platform.find_first_of(";:"));
    if (!platform.empty() && platform != "xcb" && platform.rfind("wayland", 0) != 0) return true;
    if (platform == "xcb") return xDisplayOpens();
    if (!platform.empty()) return waylandDisplayOpens();
    return xDisplayOpens() || waylandDisplayOpens();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int tarvelo_gui_interface() { return qx::GuiModuleInterface; }

__attribute__((visibility("default"))) int tarvelo_gui_display_usable()
{
    int usable = 0;
    qx::IgnoreErrors("no error may cross the module's C boundary; a display that cannot be checked is not usable",
                     [&] { usable = displayUsable() ? 1 : 0; });
    return usable;
}

__attribute__((visibility("default"))) qx::TWindowBackend* tarvelo_gui_create(int* argc, char** argv)
{
    qx::TWindowBackend* backend = nullptr;
    qx::IgnoreErrors("no error may cross the module's C boundary; the loader reports a window layer not made",
                     [&] { backend = new qx::TGuiBackend(*argc, argv); });
    return backend;
}

}  // extern "C"
