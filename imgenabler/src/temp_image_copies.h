// Temporary local copies of network images. When XLOADCTL asks for them
// (2, or no 16-bit value at all), an image found on a network path is read
// from a copy in the folder "TempXRefImageFiles" below the xref load path,
// or, when that is not set, in "TempXRefImageFiles-<user id>" below the
// temporary folder, which all users share. The first network
// image resolved in a drawing starts background copies of all the
// drawing's network images; each definition keeps the path of the copy it
// reads and removes it when its file changes, when it unloads and when it
// goes; the module's unload removes every copy made, and the next start
// removes copies an earlier run left that are more than a day old.
//
// Deliberate differences from plain copying, for safety: the folder is
// private to the user (see TempCopyFolder) and without one no copies are
// made; a copy is used only while its source looks as it did when copied
// (same last write and size), so a changed source is copied anew; a source
// whose copy is already pending or current is not copied again.
//
// Threads: everything here runs on the host's thread; only the copying
// itself runs on the service's own threads. No operation reports an
// error: whatever fails falls back to reading the image from its source.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "cadhost/kv_db_object.h"
#include "cadhost/kv_resbuf.h"
#include "cadhost/kv_string.h"
#include "temp_copy_folder.h"

class KvDbDatabase;

namespace imgenabler {

// Module entry, message 1: starts the service, makes the copy folder and
// removes the copies in it that are more than a day old (or dated more than
// a day ahead). Starting a running service changes nothing.
void startTempImageCopyService();
// Module entry, message 2: removes every copy (removeAllTempCopies), then
// lets go of the XLOADCTL reactor and the copy threads. Never left to the
// library's static destruction, which would join threads and reach host
// variables after the host may have gone.
void stopTempImageCopyService();

}  // namespace imgenabler

class TempImageCopyService {
 public:
  // The path an image definition opens for `foundPath`, found by its file
  // search: the local copy when XLOADCTL asks for copies and the path is a
  // network path, else `foundPath` itself (also when no copy can be made or
  // the service is not running). `copyPath` is the definition's own copy
  // path: used while it is the current copy of `foundPath`, replaced by the
  // copy answered, emptied when that copy is gone or out of date. The first
  // call for a database starts the copies of all its network images.
  static void resolveImagePath(KvString& result, const KvString& foundPath, KvString& copyPath,
                               KvDbDatabase* database);
  // Starts background copies of the database's network images and loads
  // its definitions again so that they meet the copies; nothing for a
  // database without a file path.
  static void triggerMultiThreadCopy(KvDbDatabase* database);
  // The database has ended: a later database at the same address starts
  // its copies again.
  static void forgetDatabase(KvDbDatabase* database);
  // True while the service reads the definitions of a drawing's image
  // dictionary; a source file name given to a definition meanwhile is only
  // stored (status 374), so that no search starts inside the walk.
  static bool isWalkingImageDictionary();
};

namespace imgenabler {

// XLOADCTL's value asks for local copies: 2, or no value, or a value that
// is not a 16-bit integer.
bool loadControlAsksForCopies(const KvResBuf& loadControl);
// The definition's copy, when the path is inside the copy folder and a
// regular file, is deleted and forgotten; the path is emptied in any case.
void removeTempCopy(KvString& copyPath);
// Drops the copies not started yet, waits for the running ones, deletes
// every copy made and forgets them.
void removeAllTempCopies();
// The copy folder, made when missing; nothing when it cannot be made or is
// not private (see TempCopyFolder::open).
std::optional<TempCopyFolder> tempImageFolder();
// Claims the next free copy name for the source; an empty claim without a
// copy folder.
TempCopyClaim uniqueTempCopyPath(const std::filesystem::path& source);
// Copies the source into the claimed file now and records the copy; the
// copy's path, or an empty path when nothing was copied.
std::filesystem::path copyToTemp(const std::filesystem::path& source, TempCopyClaim target);
// The current copy of the source, after waiting for its pending copy if
// there is one. A recorded copy that is gone, or whose source has changed
// since, is forgotten (and deleted) and answers false.
bool findCompletedCopy(const std::filesystem::path& source, std::filesystem::path& copy);
// Where an image's source file name leads from the drawing's folder: a
// relative name below the folder; an absolute name as it is when it exists,
// else its file name in the folder.
std::filesystem::path resolveSourcePath(const KvString& sourceFileName, const std::filesystem::path& drawingFolder);
// The ids of the definitions in the drawing's image dictionary (erased
// ones left out), and the network paths their files resolve to.
void collectNetworkImages(KvDbDatabase* database, std::vector<std::filesystem::path>& paths,
                          std::vector<KvDbObjectId>& ids);
// Sets the file name of each definition that wants its image loaded again
// and loads it; definitions that cannot be opened for write, or that are
// not this module's, are passed over.
void reloadImageDefinitions(const std::vector<KvDbObjectId>& ids);

}  // namespace imgenabler
