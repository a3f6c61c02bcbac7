// Opens the GUI module at run time; nothing of Qt is linked into a program
// that only links the window layer.
#include <dlfcn.h>

#include "platform/files.h"
#include "platform/window/window.h"

namespace qx {

std::vector<UString> GuiModuleCandidates(UStringView exeDir)
{
    const UString dir = IncludeTrailingPathDelimiter(exeDir);
    const UString name = FromUtf8(GuiModuleFileName);
    return {dir + name, dir + u"../lib/tarvelo/" + name};
}

std::unique_ptr<TWindowBackend> LoadGuiBackend(int& argc, char** argv, UString& why)
{
    // Opened once and kept for the life of the process (Qt is not unloaded).
    static void* module = nullptr;
    if (!module) {
        for (const UString& path : GuiModuleCandidates(ExtractFilePath(ExeName()))) {
            if (!FileExists(path)) continue;
            module = ::dlopen(ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module) break;
            const char* error = ::dlerror();
            why = U("a ") + path + U(" modul nem tölthető be: ") + FromUtf8(error ? error : "");
            return nullptr;
        }
        if (!module) {
            why = U("nincs meg a ") + FromUtf8(GuiModuleFileName) + U(" modul");
            return nullptr;
        }
    }
    auto interface = reinterpret_cast<int (*)()>(::dlsym(module, "tarvelo_gui_interface"));
    auto usable = reinterpret_cast<int (*)()>(::dlsym(module, "tarvelo_gui_display_usable"));
    auto create = reinterpret_cast<TWindowBackend* (*)(int*, char**)>(::dlsym(module, "tarvelo_gui_create"));
    if (!interface || !usable || !create || interface() != GuiModuleInterface) {
        why = U("a ") + FromUtf8(GuiModuleFileName) + U(" modul a program más kiadásához tartozik");
        return nullptr;
    }
    if (!usable()) {
        why = U("a képernyő nem nyitható meg");
        return nullptr;
    }
    std::unique_ptr<TWindowBackend> backend(create(&argc, argv));
    if (!backend) why = U("a grafikus felület nem hozható létre");
    return backend;
}

}  // namespace qx
