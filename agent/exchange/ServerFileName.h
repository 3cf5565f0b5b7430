#pragma once

#include <string>
#include <string_view>

#include "wire/PathComponent.h"

namespace trv::agent {

// A received name's file name is its last path component, as the server names a queued file.
using wire::LastPathComponent;

// The name under which a file the server hands over is stored: the last path component of
// `receivedName`. Throws a Failure (bad file name) when that component is empty, "." or
// "..", begins with a dot, holds a drive colon, names a reserved device (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, with or without an extension), or when the received name holds a control
// character (it could not be listed back to the server line by line).
std::string StorableFileName(std::string_view receivedName, const std::string& source);

// The path a received file is stored at: `folder` with a separator added, then `fileName`.
// An empty folder (an absent /a) is the current folder, never the root of the file system.
std::string PathInFolder(const std::string& folder, const std::string& fileName);

}  // namespace trv::agent
