// The current user's registry, kept as a per-user INI file:
// $XDG_CONFIG_HOME/Quorvex/registry.ini (default ~/.config/Quorvex/registry.ini),
// one section per key path, e.g. [Software\Quorvex] with Developer=1.
// Opened read-only; anything missing or unreadable reads as absent.
#pragma once

#include "platform/ustring.h"

namespace qx {

UString RegistryFileName();
bool RegKeyExists(UStringView keyPath);
// False when the key or value is absent; `value` is then left unchanged.
bool RegReadString(UStringView keyPath, UStringView name, UString& value);
bool RegReadBool(UStringView keyPath, UStringView name, bool& value);

}  // namespace qx
