// The page a browser saved, read for --page instead of the download.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "platform/ustring.h"

namespace qx {

// The bytes of the saved page at `path`. Only a regular file is read: the
// file is opened first (without waiting for a writer or becoming a
// controlling terminal) and then checked on what was opened, so a FIFO, a
// terminal or a device is refused without a read. At most `maxBytes` are
// read whatever the file claims its size to be; a file that holds more is
// refused. The read gives up with ERunStopped once `cancel` is set.
// Raises an Exception with a Hungarian message for what is refused.
std::string ReadSavedPage(UStringView path, std::size_t maxBytes, const std::atomic<bool>& cancel);

}  // namespace qx
