// Grows a binary drawing of the 2000 release by entities of model space:
// the template's objects are kept as stored, the new entities follow them
// with handles past the template's seed, chained after the template's own
// entities, and the object map, handle seed and head are written anew. The
// tests and the benchmark make drawings of any size with it, which no
// fixture could hold. Only what the format needs is written: the template's
// preview, second head and sections past the object map are left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dwg/dwg_file.h"
#include "dwg_bit_writer.h"

namespace dwgtest {

class DwgDrawingWriter {
 public:
  // Takes a drawing of the 2000 release whose entities keep their links;
  // false with the reason for any other. `templateBytes` must outlive the
  // writer.
  bool open(std::string_view templateBytes, std::string& message);

  // The code page the head names and the texts are stored in (by the
  // head's numbering); the template's unless set before the first text.
  void setCodePage(int number);

  // Each appends one entity to model space, on the drawing's current layer.
  void line(const DwgPoint3& start, const DwgPoint3& end);
  void arc(const DwgPoint3& centre, double radius, double startAngle, double endAngle);
  // `text` is UTF-8; it is stored in the drawing's code page.
  void text(const DwgPoint3& position, double height, std::string_view text);
  // A 3D polyline through the points, with its vertices and the end of its sequence.
  void polyline3d(const std::vector<DwgPoint3>& points);

  // The whole drawing; empty, with the reason, if the template's records
  // do not read again.
  std::string finish(std::string& message) const;

 private:
  // An entity of the drawing's 2000 form, on the current layer with every
  // property by layer, its links explicit.
  struct NewEntity {
    int type = 0;
    std::uint64_t handle = 0;
    std::uint64_t owner = 0;  // 0: model space, named by the entity's mode
    DwgBitWriter data;        // the kind's own values
    DwgBitWriter handles;     // the kind's own references
    std::uint64_t previous = 0;
    std::uint64_t next = 0;
  };

  std::uint64_t takeHandle() { return nextHandle_++; }
  // A top-level entity of model space, chained after the one before it.
  NewEntity& appendTopLevel(int type);
  NewEntity& appendOwned(int type, std::uint64_t owner, std::uint64_t handle);
  std::string encoded(const NewEntity& entity) const;
  std::string_view templateSection(std::uint8_t number) const;
  std::string headerSection() const;
  // The stored record of a template object with the references at the
  // given places of its handle stream (counted past the object's own
  // common references) replaced.
  std::string withReferences(std::uint64_t handle, const std::vector<std::pair<std::size_t, std::uint64_t>>& changes,
                             std::string& message) const;

  std::string_view template_;
  DwgFile file_;
  int codePage_ = 0;
  std::uint64_t nextHandle_ = 0;
  std::uint64_t layer_ = 0;
  std::uint64_t textStyle_ = 0;
  std::uint64_t templateFirst_ = 0;  // the template's own entities of model space
  std::uint64_t templateLast_ = 0;
  std::size_t modelSpaceReactors_ = 0;
  std::size_t lastEntityReactors_ = 0;
  bool lastEntityOwned_ = false;  // whether the template's last entity names its owner
  std::vector<NewEntity> entities_;
  std::size_t lastTopLevel_ = SIZE_MAX;  // index of the last top-level entity added
};

}  // namespace dwgtest
