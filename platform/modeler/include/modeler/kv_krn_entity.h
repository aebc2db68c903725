// The kernel's entities: the nodes of a body's topology graph (body, lump,
// shell, face, loop, coedge, edge, vertex). A node keeps its address for as
// long as its body lives, and a retired body keeps its nodes until it is
// freed, so a pointer handed out never reaches freed memory while its
// owner holds the body.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace KvModeler {

enum class EntityType { kBody, kLump, kShell, kFace, kLoop, kCoedge, kEdge, kVertex };

class ENTITY {
 public:
  ENTITY(const ENTITY&) = delete;
  ENTITY& operator=(const ENTITY&) = delete;
  virtual ~ENTITY() = default;

  EntityType type() const { return type_; }

 protected:
  explicit ENTITY(EntityType type) : type_(type) {}

 private:
  EntityType type_;
};

// A list of kernel entities that holds each entity once, in the order added.
class ENTITY_LIST {
 public:
  explicit ENTITY_LIST(bool /*kernelHeap*/ = false) {}

  // The entity's index; one already in the list keeps its place, and none
  // is refused (-1).
  int add(ENTITY* entity);
  int count() const { return static_cast<int>(entities_.size()); }
  // None outside 0 .. count - 1.
  ENTITY* operator[](int index) const;
  // -1 when the entity is not in the list.
  int lookup(const ENTITY* entity) const;
  // Takes the entity out; the entities after it move up one place. Answers
  // the index it had, or -1.
  int remove(const ENTITY* entity);
  void clear();

 private:
  std::vector<ENTITY*> entities_;
  std::unordered_map<const ENTITY*, int> index_;
};

}  // namespace KvModeler
