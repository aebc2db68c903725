// FileUtils: the machine's fixed volumes and the volume a path lies on, from
// the kernel's mount table (win/volumes.h): a mount point stands for a drive
// root ("C:\"), its device for the device name behind the letter.
//
// Operations that log take the caller's `context` last. None throws.
#pragma once

#include <json/json.h>

#include <filesystem>
#include <string>

#include "win/volumes.h"

namespace Norvane::KWZUtils::FileUtils {

// One record per fixed volume: "path" (the mount point), "label" (the
// volume's label, or the mount point when it has none), "identifier" (the
// device), "freeMemory" (the bytes the caller may still write, 0 when the
// file system cannot be asked). Null when there is none or the mount table
// cannot be read. Removable, remote, optical, RAM and virtual mounts, a mount
// hidden by a later one on the same point, and a mount point too long for a
// drive root (260 characters) are each left out with an "Ignored volume:"
// line; nothing is cut short.
Json::Value GetListOfVolumes(const std::string& context);
// The same over the given sources, which tests point at fixtures.
Json::Value GetListOfVolumes(const Win::VolumeSources& sources, const std::string& context);

// The volume of an existing path: for a Windows path its root name ("C:",
// "\\server"), else the mount point that holds it, links resolved. 0, or 450
// (KWZ_STATUS_INVALID_FILE_PATH) for a missing path (with a warning line) or
// one that no volume holds; `volume` is written only on success.
int GetVolumeNameOfPath(const std::wstring& path, std::wstring& volume, const std::string& context);
int GetVolumeNameOfPath(const std::filesystem::path& path, std::wstring& volume, const std::string& context);

}  // namespace Norvane::KWZUtils::FileUtils
