/*
 * Turns block references into records on the shared stream. The name of the referenced block
 * decides the path: a connector's attributes are read one by one into a node, which is written as
 * soon as its shape, width and depth are known and then emptied for the next, while other blocks
 * go to explodeEntity. A node's origin and directions come from where its attributes stand, not
 * from the reference; only the extra node of a snap point uses the reference's position.
 */
#include "import_blocks.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "cadhost/kv_db_block.h"
#include "cadhost/kv_db_symtab.h"
#include "geometry/kv_ge.h"
#include "cadhost/kv_string.h"
#include "host_scopes.h"
#include "import_text.h"
#include "import_walker.h"
#include "leading_number.h"
#include "record_stream.h"
#include "records.h"
#include "table_records.h"

namespace dwgbridge {
namespace {

// These numbers go into the record's shape field as they are, so changing one changes what readers
// of the stream get.
enum ConnectorShape : std::int32_t { kRectangular = 1, kRound = 2, kOval = 3, kSnapPoint = -1 };

// Looked for in this order in the upper-cased text of a "TYPE" attribute.
constexpr struct {
  std::u16string_view word;
  ConnectorShape shape;
} kShapeWords[] = {{u"ROUND", kRound}, {u"RECTANGULAR", kRectangular}, {u"OVAL", kOval}};

// A value of a connector node, known once an attribute gave it.
template <class T>
struct NodeValue {
  T value{};
  KvGePoint3d point;
  bool known = false;
};

struct ConnectorNode {
  NodeValue<std::int32_t> shape;
  NodeValue<double> width;
  NodeValue<double> depth;

  bool complete() const { return shape.known && width.known && depth.known; }
};

// Only A to Z are folded, so the result does not depend on the locale; other letters must match
// exactly.
char16_t lowered(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool sameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return std::ranges::equal(a, b, [](char16_t x, char16_t y) { return lowered(x) == lowered(y); });
}

std::u16string upperCased(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return upper;
}

KvGePoint3d asPoint(const KvGeVector3d& v) { return KvGePoint3d(v.x, v.y, v.z); }

// The attribute's point in the world.
KvGePoint3d attributePoint(const KvDbAttribute& attribute) {
  // The anchor is taken as object coordinates of the attribute's plane. For a normal along world Z
  // the transform changes nothing; for a tilted or mirrored attribute the node's origin and
  // directions would be wrong without it.
  KvGePoint3d point = textAnchor(attribute);
  return point.transformBy(kvgeObjectToWorld(attribute.normal()));
}

void readAttribute(const KvDbAttribute& attribute, ConnectorNode& node) {
  const KvString tag = attribute.tag();
  const KvString text = attribute.textString();
  const KvGePoint3d point = attributePoint(attribute);
  // Tags are matched with case, unlike the text. TYPE is tested first, so a tag holding both TYPE
  // and WIDTH counts as a shape.
  if (tag.view().find(u"TYPE") != std::u16string_view::npos) {
    node.shape.point = point;
    const std::u16string upper = upperCased(text.view());
    // A word anywhere in the text counts and table order decides: "Oval, round end" gives kRound.
    for (const auto& word : kShapeWords) {
      if (upper.find(word.word) == std::u16string::npos) continue;
      node.shape.value = word.shape;
      node.shape.known = true;
      break;
    }
    return;
  }
  NodeValue<double>* measure = nullptr;
  if (tag.view().find(u"WIDTH") != std::u16string_view::npos)
    measure = &node.width;
  else if (tag.view().find(u"DEPTH") != std::u16string_view::npos)
    measure = &node.depth;
  if (measure == nullptr) return;
  // A second attribute of the same kind, met before the node is complete, replaces both the value
  // and the point of the first.
  measure->value = leadingNumber(text.view());
  measure->point = point;
  measure->known = true;
}

void writeNode(const ConnectorNode& node, const ImportContext& context) {
  Entity_CadNode record;
  record.pageIndex = context.layoutCounter;
  record.origin = node.depth.point;
  // The depth point is the corner of the node's frame. With depth at (0,0,0), shape at (4,0,0) and
  // width at (0,2,0), the directions are (1,0,0) and (0,1,0) and the normal is (0,0,1); swapping
  // the two directions would flip the normal.
  const KvGeVector3d first = (node.shape.point - node.depth.point).normal();
  const KvGeVector3d second = (node.width.point - node.depth.point).normal();
  record.firstDirection = asPoint(first);
  record.secondDirection = asPoint(second);
  // Two unit vectors that are not perpendicular have a cross product shorter than 1 (0.5 at 30
  // degrees), hence the second normalizing.
  record.normal = asPoint(first.crossProduct(second).normal());
  record.width = node.width.value;
  record.depth = node.depth.value;
  record.shape = node.shape.value;
  record.write(recordStream());
}

void writeSnapPoint(const KvDbBlockReference& reference, const ImportContext& context) {
  Entity_CadNode record;
  record.pageIndex = context.layoutCounter;
  record.origin = reference.position();
  record.shape = kSnapPoint;
  record.write(recordStream());
}

enum class BlockKind { kConnector, kSnapPoint, kOther, kUnreadable };

BlockKind blockKind(const KvDbBlockReference& reference) {
  KvDbBlockTableRecord* opened = nullptr;
  if (kvdbOpenObject(opened, reference.blockTableRecord(), KvDb::kForRead) != Kv::eOk) return BlockKind::kUnreadable;
  // Closes the block record on return, so it is no longer held open here when the caller explodes
  // the reference.
  const OpenObject<KvDbBlockTableRecord> block(opened);
  const std::u16string name = recordName(*block);
  if (sameNameIgnoringCase(name, u"Conndef")) return BlockKind::kConnector;
  if (sameNameIgnoringCase(name, u"SnapPoint")) return BlockKind::kSnapPoint;
  return BlockKind::kOther;
}

}  // namespace

void readConnectorAttributes(ImportContext& context, KvDbObjectIterator* attributes,
                             const KvDbBlockReference* snapPoint) {
  ConnectorNode node;
  for (; attributes != nullptr && !attributes->done(); attributes->step()) {
    KvDbAttribute* opened = nullptr;
    if (kvdbOpenObject(opened, attributes->objectId(), KvDb::kForRead) != Kv::eOk) continue;
    const OpenObject<KvDbAttribute> attribute(opened);
    readAttribute(*attribute, node);
    if (!node.complete()) continue;
    writeNode(node, context);
    // Without this reset, the next attribute would complete the node again with values of the one
    // just written. Attributes TYPE, WIDTH, DEPTH, TYPE, WIDTH thus give one node, and the last
    // two are dropped.
    node = ConnectorNode{};
  }
  // Comes after the attribute nodes and does not depend on them, so a snap point without
  // attributes still gets its node.
  if (snapPoint != nullptr) writeSnapPoint(*snapPoint, context);
}

std::int32_t convertBlockReference(ImportContext& context, KvDbEntity* entity) {
  const KvDbBlockReference* reference = KvDbBlockReference::cast(entity);
  if (reference == nullptr) return 0;
  const BlockKind kind = blockKind(*reference);
  if (kind == BlockKind::kUnreadable) return 0;
  if (kind == BlockKind::kOther) return explodeEntity(context, entity);
  const std::unique_ptr<KvDbObjectIterator> attributes(reference->attributeIterator());
  readConnectorAttributes(context, attributes.get(), kind == BlockKind::kSnapPoint ? reference : nullptr);
  // Answers 1 even when the attributes completed no node.
  return 1;
}

}  // namespace dwgbridge
