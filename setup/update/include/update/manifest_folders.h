// Where the manifests of engine packages are unpacked: one folder per UPI2
// below "Norvane/WI" of a root folder. The bootstrapper and the update
// manager fetch into the same folders, so both follow this one rule.
#pragma once

#include <filesystem>
#include <string>

namespace Norvane::Update {

// root/"Norvane"/"WI"; empty without a root, so nothing lands in the working
// folder by accident.
std::filesystem::path ManifestFoldersUnder(const std::filesystem::path& root);

// The folder of one UPI2's manifest below `manifestFolders`; empty when that
// is empty. The UPI2 must have passed IsValidUpi2.
std::filesystem::path ManifestFolder(const std::filesystem::path& manifestFolders, const std::string& upi2);

// Makes the folder (with its parents) private to this user, or checks that
// what is there is a real folder of this user that nobody else may write: a
// downloaded archive is unpacked into it. False otherwise, or for an empty
// path.
bool MakeManifestFolder(const std::filesystem::path& folder);

}  // namespace Norvane::Update
