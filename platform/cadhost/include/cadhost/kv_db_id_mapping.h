// What a copy between drawings knows of itself: the pairs that say which
// object became (or was matched to) which, the kind of copy (its deep-clone
// context) and the two drawings. The host fills a mapping while it copies;
// modules listening to the copy (see kv_rx_event_reactor.h) read it and add
// pairs of their own, so that references to an object they matched are
// translated to the object they chose instead of to a new copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "cadhost/kv_db_object.h"
#include "cadhost/kv_types.h"

class KvDbDatabase;
struct KvDbHostAccess;

namespace KvDb {

// The kinds of copy the host's operations make (kv_db_clone.h).
enum DeepCloneType : int {
  kDcCopy = 0,        // objects copied within one drawing
  kDcInsert = 3,      // a whole drawing copied into another: inserted as a block, or an external reference bound
  kDcXrefInsert = 9,  // an external reference bound as an insert binds it: its names keep no prefix
  kDcObjects = 11,    // chosen objects copied into another drawing
};

}  // namespace KvDb

// Key: the object copied from; value: its copy, or the object it was
// matched to (not cloned). The three flags say whether the value is a copy
// the host made, whether the key was one of the objects asked for (not
// brought along by another), and whether the value's owner has been
// translated. The flag byte is for whoever changes a pair afterwards.
class KvDbIdPair {
 public:
  // Set by a module that placed the value itself after the copy (put a
  // copy the host made into a container of its choosing).
  static constexpr std::uint8_t kValuePlacedByModule = 4;

  KvDbIdPair() = default;
  KvDbIdPair(KvDbObjectId key, KvDbObjectId value, bool isCloned, bool isPrimary = false, bool isOwnerXlated = true)
      : key_(key), value_(value), isCloned_(isCloned), isPrimary_(isPrimary), isOwnerXlated_(isOwnerXlated) {}

  KvDbObjectId key() const { return key_; }
  KvDbObjectId value() const { return value_; }
  bool isCloned() const { return isCloned_; }
  bool isPrimary() const { return isPrimary_; }
  bool isOwnerXlated() const { return isOwnerXlated_; }
  std::uint8_t flags() const { return flags_; }
  void setKey(KvDbObjectId key) { key_ = key; }
  void setValue(KvDbObjectId value) { value_ = value; }
  void setIsCloned(bool cloned) { isCloned_ = cloned; }
  void setIsPrimary(bool primary) { isPrimary_ = primary; }
  void setIsOwnerXlated(bool translated) { isOwnerXlated_ = translated; }
  void setFlags(std::uint8_t flags) { flags_ = flags; }

 private:
  KvDbObjectId key_;
  KvDbObjectId value_;
  bool isCloned_ = false;
  bool isPrimary_ = false;
  bool isOwnerXlated_ = true;
  std::uint8_t flags_ = 0;
};

// Pairs by key, kept in the order they were added. A mapping belongs to
// whoever made it (the host's operations make theirs on the stack, so a
// listener must not keep one past the operation's end notification).
class KvDbIdMapping {
 public:
  KvDbIdMapping() = default;
  KvDbIdMapping(const KvDbIdMapping&) = delete;
  KvDbIdMapping& operator=(const KvDbIdMapping&) = delete;

  // Adds the pair: eOk; eNullObjectId for a null key; eDuplicateKey when
  // the key has a pair already, which stays as it was.
  Kv::ErrorStatus assign(const KvDbIdPair& pair);
  // Fills `pair` from the pair of its key: false when the key has none.
  bool compute(KvDbIdPair& pair) const;
  // Replaces the value and the flags of the key's pair: false when the key
  // has none.
  bool change(const KvDbIdPair& pair);
  std::size_t size() const { return pairs_.size(); }

  KvDb::DeepCloneType deepCloneContext() const { return context_; }
  void setDeepCloneContext(KvDb::DeepCloneType context) { context_ = context; }
  KvDbDatabase* destDb() const { return destination_; }
  void setDestDb(KvDbDatabase* database) { destination_ = database; }
  KvDbDatabase* origDb() const { return origin_; }
  void setOrigDb(KvDbDatabase* database) { origin_ = database; }

 private:
  friend class KvDbIdMappingIter;
  friend struct KvDbHostAccess;
  std::vector<KvDbIdPair> pairs_;
  std::map<KvDbObjectId, std::size_t> positions_;
  KvDb::DeepCloneType context_ = KvDb::kDcCopy;
  KvDbDatabase* destination_ = nullptr;
  KvDbDatabase* origin_ = nullptr;
  // While the host copies in several steps it translates the copies'
  // references once at the end; otherwise deepClone translates its own.
  bool translationDeferred_ = false;
};

// Walks a mapping's pairs in the order they were added; pairs added during
// the walk are visited too.
class KvDbIdMappingIter {
 public:
  explicit KvDbIdMappingIter(const KvDbIdMapping& mapping) : mapping_(mapping) {}
  void start() { position_ = 0; }
  bool done() const { return position_ >= mapping_.pairs_.size(); }
  // The current pair: false when the walk is done.
  bool getMap(KvDbIdPair& pair) const;
  // Steps on: false when the walk is then done.
  bool next();

 private:
  const KvDbIdMapping& mapping_;
  std::size_t position_ = 0;
};
