// Texts: the single-line text that attributes and their definitions extend,
// and the multi-line text. The 2000 form of a single-line text leaves out
// the values a flag byte says are at their defaults.
#include <cstdint>
#include <string>

#include "dwg/dwg_fields.h"
#include "dwg/dwg_object_decoder.h"

namespace {

// The longest piece of a multi-line text's contents one group holds.
constexpr std::size_t kTextPiece = 250;

// What the flag byte of a 2000 single-line text says is left out.
enum TextDefault : std::uint8_t {
  kNoElevation = 0x01,
  kNoAlignment = 0x02,
  kNoOblique = 0x04,
  kNoRotation = 0x08,
  kNoWidth = 0x10,
  kNoGeneration = 0x20,
  kNoHorizontal = 0x40,
  kNoVertical = 0x80,
};

struct TextData {
  double elevation = 0.0;
  DwgPoint2 insertion;
  bool hasAlignment = false;
  DwgPoint2 alignment;
  DwgPoint3 normal{0.0, 0.0, 1.0};
  double thickness = 0.0;
  double oblique = 0.0;
  double rotation = 0.0;
  double height = 0.0;
  double width = 1.0;
  std::string value;
  std::int16_t generation = 0;
  std::int16_t horizontal = 0;
  std::int16_t vertical = 0;
};

TextData readTextBefore2000(DwgBitReader& data) {
  TextData text;
  text.elevation = data.readBD();
  text.insertion = data.read2RD();
  text.alignment = data.read2RD();
  text.hasAlignment = true;
  text.normal = data.read3BD();
  text.thickness = data.readBD();
  text.oblique = data.readBD();
  text.rotation = data.readBD();
  text.height = data.readBD();
  text.width = data.readBD();
  text.value = data.readTV();
  text.generation = data.readBS();
  text.horizontal = data.readBS();
  text.vertical = data.readBS();
  return text;
}

TextData readText(DwgObjectDecoder& decoder) {
  DwgBitReader& data = decoder.data();
  if (decoder.releaseBefore2000()) return readTextBefore2000(data);
  TextData text;
  const std::uint8_t defaults = data.readRC();
  if ((defaults & kNoElevation) == 0) text.elevation = data.readRD();
  text.insertion = data.read2RD();
  if ((defaults & kNoAlignment) == 0) {
    text.hasAlignment = true;
    text.alignment.x = data.readDD(text.insertion.x);
    text.alignment.y = data.readDD(text.insertion.y);
  }
  text.normal = data.readBE();
  text.thickness = data.readBT();
  if ((defaults & kNoOblique) == 0) text.oblique = data.readRD();
  if ((defaults & kNoRotation) == 0) text.rotation = data.readRD();
  text.height = data.readRD();
  if ((defaults & kNoWidth) == 0) text.width = data.readRD();
  text.value = data.readTV();
  if ((defaults & kNoGeneration) == 0) text.generation = data.readBS();
  if ((defaults & kNoHorizontal) == 0) text.horizontal = data.readBS();
  if ((defaults & kNoVertical) == 0) text.vertical = data.readBS();
  return text;
}

// The AcDbText subclass. The vertical alignment belongs to the subclass
// that follows, which differs by kind, so it is left to the caller.
void addText(DwgObjectDecoder& decoder, const TextData& text, const std::string& style) {
  decoder.addMarker("AcDbText");
  if (text.thickness != 0.0) decoder.addReal(39, text.thickness);
  decoder.addPoint(10, DwgPoint3{text.insertion.x, text.insertion.y, text.elevation});
  decoder.addReal(40, text.height);
  decoder.add(1, text.value);
  if (text.rotation != 0.0) decoder.addAngle(50, text.rotation);
  if (text.oblique != 0.0) decoder.addAngle(51, text.oblique);
  if (text.width != 1.0) decoder.addReal(41, text.width);
  if (!style.empty() && style != "Standard") decoder.add(7, style);
  if (text.generation != 0) decoder.addInt(71, text.generation);
  if (text.horizontal != 0) decoder.addInt(72, text.horizontal);
  // The alignment point means something only for a text not aligned left
  // on its base line; writers store it regardless, often as zeros.
  const bool aligned = text.horizontal != 0 || text.vertical != 0;
  if (text.hasAlignment && aligned) decoder.addPoint(11, DwgPoint3{text.alignment.x, text.alignment.y, text.elevation});
  decoder.addNormal(text.normal);
}

struct AttributeData {
  std::string tag;
  std::int16_t fieldLength = 0;
  std::uint8_t flags = 0;
};

AttributeData readAttribute(DwgBitReader& data) {
  AttributeData attribute;
  attribute.tag = data.readTV();
  attribute.fieldLength = data.readBS();
  attribute.flags = data.readRC();
  return attribute;
}

void addAttribute(DwgObjectDecoder& decoder, const AttributeData& attribute, std::int16_t vertical) {
  decoder.add(2, attribute.tag);
  decoder.addInt(70, attribute.flags);
  if (attribute.fieldLength != 0) decoder.addInt(73, attribute.fieldLength);
  if (vertical != 0) decoder.addInt(74, vertical);
}

}  // namespace

namespace dwgfields {

void text(DwgObjectDecoder& decoder) {
  decoder.beginEntity("TEXT");
  const TextData text = readText(decoder);
  addText(decoder, text, decoder.readRecordName());
  decoder.addMarker("AcDbText");
  if (text.vertical != 0) decoder.addInt(73, text.vertical);
}

void attribute(DwgObjectDecoder& decoder) {
  decoder.beginEntity("ATTRIB");
  const TextData text = readText(decoder);
  const AttributeData attribute = readAttribute(decoder.data());
  addText(decoder, text, decoder.readRecordName());
  decoder.addMarker("AcDbAttribute");
  addAttribute(decoder, attribute, text.vertical);
}

void attributeDefinition(DwgObjectDecoder& decoder) {
  decoder.beginEntity("ATTDEF");
  const TextData text = readText(decoder);
  const AttributeData attribute = readAttribute(decoder.data());
  const std::string prompt = decoder.data().readTV();
  addText(decoder, text, decoder.readRecordName());
  decoder.addMarker("AcDbAttributeDefinition");
  decoder.add(3, prompt);
  addAttribute(decoder, attribute, text.vertical);
}

void mtext(DwgObjectDecoder& decoder) {
  decoder.beginEntity("MTEXT");
  DwgBitReader& data = decoder.data();
  const DwgPoint3 insertion = data.read3BD();
  const DwgPoint3 normal = data.read3BD();
  const DwgPoint3 direction = data.read3BD();
  const double width = data.readBD();
  const double height = data.readBD();
  const std::int16_t attachment = data.readBS();
  const std::int16_t drawingDirection = data.readBS();
  data.readBD();  // the extents the text took when last laid out: the host lays it out again
  data.readBD();
  const std::string contents = data.readTV();
  const std::int16_t spacingStyle = data.readBS();
  const double spacingFactor = data.readBD();
  data.readB();
  const std::string style = decoder.readRecordName();

  decoder.addMarker("AcDbMText");
  decoder.addPoint(10, insertion);
  decoder.addReal(40, height);
  decoder.addReal(41, width);
  decoder.addInt(71, attachment);
  // Zeros, which some writers store for these, are no valid value: they
  // are taken as not given, like the defaults of one.
  if (drawingDirection > 1) decoder.addInt(72, drawingDirection);
  std::size_t start = 0;
  while (contents.size() - start > kTextPiece) {
    decoder.add(3, contents.substr(start, kTextPiece));
    start += kTextPiece;
  }
  decoder.add(1, contents.substr(start));
  if (!style.empty() && style != "Standard") decoder.add(7, style);
  decoder.addNormal(normal);
  if (direction.x != 1.0 || direction.y != 0.0 || direction.z != 0.0) decoder.addPoint(11, direction);
  if (spacingStyle > 1) decoder.addInt(73, spacingStyle);
  if (spacingFactor != 1.0 && spacingFactor > 0.0) decoder.addReal(44, spacingFactor);
}

}  // namespace dwgfields
