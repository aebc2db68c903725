// The settings of this computer's installation that the job code consults:
// automatic saving and which of the numbered settings are kept locally. They
// live in the configuration database's options, so they are read from and
// written to the ZqwDatabase given (the core's database() unless a test
// gives its own). UI thread only, as the database is.
#pragma once

#include <string>

namespace Norvane::Estimating {

class ZqwDatabase;

class LocalSettings {
 public:
  // The most items AUTOSAVEITEMS may name.
  static constexpr int kMaxAutoSaveItems = 10000;

  LocalSettings();
  explicit LocalSettings(ZqwDatabase& database) : database_(database) {}

  // Option "AUTOSAVE": "1" on, anything else (or unset) off.
  bool autoSave() const;
  // Option "AUTOSAVEITEMS": after how many item changes the job is saved
  // automatically, 0..kMaxAutoSaveItems; 0 (never) when unset or not such a
  // whole number.
  int autoSaveItems() const;
  // Option "LOCAL<setting>" ("LOCAL3" for 3): "1" when the setting is kept
  // on this computer rather than in the shared configuration; false when
  // unset, anything else, or `setting` is negative.
  bool isLocal(int setting) const;

  // The setters change the option in memory (ZqwDatabase::setOption; saved
  // with the database's kSaveOptions). False, with the database's errorText()
  // or for a value out of range, when nothing changed.
  bool setAutoSave(bool on);
  bool setAutoSaveItems(int items);
  bool setLocal(int setting, bool local);

 private:
  ZqwDatabase& database_;
};

}  // namespace Norvane::Estimating
