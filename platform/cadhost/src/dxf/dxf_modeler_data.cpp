#include "dxf/dxf_modeler_data.h"

#include <algorithm>

#include "dxf/dxf_group_codes.h"
#include "dxf/dxf_group_writer.h"

namespace dxfmodeler {

namespace {

constexpr char16_t kFirstSubstituted = u'!';
constexpr char16_t kLastSubstituted = u'~';
constexpr char16_t kMirrorSum = kFirstSubstituted + kLastSubstituted;  // 159

// The record's groups, as the format names them.
constexpr int kSchemaIndexGroup = 90;
constexpr int kAttributeNameGroup = 2;
constexpr int kAttributeTypeGroup = 280;
constexpr int kEntityHandleGroup = 320;
constexpr int kStreamSizeGroup = 94;
constexpr int kStreamChunkGroup = 310;
constexpr std::u16string_view kEntityAttribute = u"AcDbDs::ID";
constexpr std::u16string_view kStreamAttribute = u"ASM_Data";
// Readers take chunks of at most 127 bytes per group.
constexpr std::size_t kChunkBytes = 127;

// The schema part: the section's version groups, the schema of the
// thumbnails, the schema of the solids' streams (index 1, which every
// record names), and the schemas of the attributes both use. Other
// programs read the records through it.
struct SchemaGroup {
  int code;
  std::string_view value;
};
constexpr std::string_view kRecordSchemaIndex = "1";
constexpr SchemaGroup kSchemaPart[] = {
    {70, "2"},
    {71, "2"},
    {0, "ACDSSCHEMA"},
    {90, "0"},
    {1, "AcDb_Thumbnail_Schema"},
    {2, "AcDbDs::ID"},
    {280, "10"},
    {91, "8"},
    {2, "Thumbnail_Data"},
    {280, "15"},
    {91, "0"},
    {101, "ACDSRECORD"},
    {95, "0"},
    {90, "2"},
    {2, "AcDbDs::TreatedAsObjectData"},
    {280, "1"},
    {291, "1"},
    {101, "ACDSRECORD"},
    {95, "0"},
    {90, "3"},
    {2, "AcDbDs::Legacy"},
    {280, "1"},
    {291, "1"},
    {101, "ACDSRECORD"},
    {1, "AcDbDs::ID"},
    {90, "4"},
    {2, "AcDs:Indexable"},
    {280, "1"},
    {291, "1"},
    {101, "ACDSRECORD"},
    {1, "AcDbDs::ID"},
    {90, "5"},
    {2, "AcDbDs::HandleAttribute"},
    {280, "7"},
    {282, "1"},
    {0, "ACDSSCHEMA"},
    {90, "1"},
    {1, "AcDb3DSolid_ASM_Data"},
    {2, "AcDbDs::ID"},
    {280, "10"},
    {91, "8"},
    {2, "ASM_Data"},
    {280, "15"},
    {91, "0"},
    {101, "ACDSRECORD"},
    {95, "1"},
    {90, "2"},
    {2, "AcDbDs::TreatedAsObjectData"},
    {280, "1"},
    {291, "1"},
    {101, "ACDSRECORD"},
    {95, "1"},
    {90, "3"},
    {2, "AcDbDs::Legacy"},
    {280, "1"},
    {291, "1"},
    {101, "ACDSRECORD"},
    {1, "AcDbDs::ID"},
    {90, "4"},
    {2, "AcDs:Indexable"},
    {280, "1"},
    {291, "1"},
    {101, "ACDSRECORD"},
    {1, "AcDbDs::ID"},
    {90, "5"},
    {2, "AcDbDs::HandleAttribute"},
    {280, "7"},
    {282, "1"},
    {0, "ACDSSCHEMA"},
    {90, "2"},
    {1, "AcDbDs::TreatedAsObjectDataSchema"},
    {2, "AcDbDs::TreatedAsObjectData"},
    {280, "1"},
    {91, "0"},
    {0, "ACDSSCHEMA"},
    {90, "3"},
    {1, "AcDbDs::LegacySchema"},
    {2, "AcDbDs::Legacy"},
    {280, "1"},
    {91, "0"},
    {0, "ACDSSCHEMA"},
    {90, "4"},
    {1, "AcDbDs::IndexedPropertySchema"},
    {2, "AcDs:Indexable"},
    {280, "1"},
    {91, "0"},
    {0, "ACDSSCHEMA"},
    {90, "5"},
    {1, "AcDbDs::HandleAttributeSchema"},
    {2, "AcDbDs::HandleAttribute"},
    {280, "7"},
    {91, "1"},
    {284, "1"},
};

// The entity attribute's type and the stream attribute's, as records write them.
constexpr std::string_view kEntityAttributeType = "10";
constexpr std::string_view kStreamAttributeType = "15";

}  // namespace

std::string noBodyNote(const KvString& recordName, KvDbHandle handle, std::string_view reason) {
  return "the " + kvStringToUtf8(recordName) + " with handle " + kvStringToUtf8(handle.text()) +
         " has modeller data that gives no body (" + std::string(reason) + "); it was read without one";
}

std::u16string substituted(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& ch : out) {
    if (ch >= kFirstSubstituted && ch <= kLastSubstituted) ch = static_cast<char16_t>(kMirrorSum - ch);
  }
  return out;
}

void TextStreamBuilder::add(int code, const KvString& value) {
  // A continuation with no line before it starts one.
  if (code == kLineGroup && started_) stream_ += u'\n';
  started_ = true;
  stream_ += substituted(value.view());
}

std::vector<std::uint8_t> TextStreamBuilder::take() {
  KvString text;
  text.assign(stream_.data(), static_cast<std::uint32_t>(stream_.size()));
  const std::string bytes = kvStringToUtf8(text);
  stream_.clear();
  started_ = false;
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

namespace {

// Where the piece of `line` from `start` ends so that, as the group writer
// writes it, it stays within kLineCut characters: a caret, and a control
// character, take two there (their caret escapes).
std::size_t pieceEnd(std::u16string_view line, std::size_t start) {
  std::size_t written = 0;
  std::size_t end = start;
  for (; end < line.size(); ++end) {
    const std::size_t width = line[end] == u'^' || line[end] < u' ' ? 2 : 1;
    if (written + width > kLineCut) break;
    written += width;
  }
  return end;
}

}  // namespace

std::vector<KvResBuf> textStreamGroups(const std::vector<std::uint8_t>& stream) {
  const KvString text = kvStringFromUtf8(std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()));
  const std::u16string hidden = substituted(text.view());
  std::vector<KvResBuf> groups;
  const auto addGroup = [&groups](int code, std::u16string_view value) {
    KvResBuf& group = groups.emplace_back();
    group.restype = code;
    group.text.assign(value.data(), static_cast<std::uint32_t>(value.size()));
  };
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(hidden.find(u'\n', start), hidden.size());
    const std::u16string_view line = std::u16string_view(hidden).substr(start, end - start);
    std::size_t at = pieceEnd(line, 0);
    addGroup(kLineGroup, line.substr(0, at));
    while (at < line.size()) {
      const std::size_t next = pieceEnd(line, at);
      addGroup(kContinuationGroup, line.substr(at, next - at));
      at = next;
    }
    if (end == hidden.size()) break;
    start = end + 1;
  }
  return groups;
}

bool storedStreamOf(const std::vector<KvResBuf>& items, StoredStream& stream, std::string& problem) {
  stream = StoredStream();
  problem.clear();
  std::u16string_view attribute;
  bool hasStream = false;
  bool hasSize = false;
  std::int64_t declared = 0;
  for (const KvResBuf& item : items) {
    if (item.restype == kAttributeNameGroup) {
      attribute = item.text.view();
      continue;
    }
    if (attribute == kEntityAttribute && item.restype == kEntityHandleGroup) {
      stream.handle = item.handle;
    } else if (attribute == kStreamAttribute && item.restype == kStreamSizeGroup) {
      hasStream = true;
      hasSize = true;
      declared = item.integer;
    } else if (attribute == kStreamAttribute && item.restype == kStreamChunkGroup) {
      hasStream = true;
      stream.bytes.insert(stream.bytes.end(), item.binary.begin(), item.binary.end());
    }
  }
  if (!hasStream || stream.handle.isNull()) return false;
  const std::size_t present = stream.bytes.size();
  if (!hasSize || declared < 0 || static_cast<std::uint64_t>(declared) != present) {
    problem = hasSize ? "declares " + std::to_string(declared) + " bytes but holds " + std::to_string(present)
                      : "does not declare its size; it holds " + std::to_string(present) + " bytes";
    if (hasSize && declared >= 0 && static_cast<std::uint64_t>(declared) < present) {
      stream.bytes.resize(static_cast<std::size_t>(declared));
    }
  }
  return true;
}

void writeSection(DxfGroupWriter& writer, const std::vector<StoredStream>& streams) {
  writer.ascii(dxfcode::kRecordType, "SECTION");
  writer.ascii(dxfcode::kName, kSectionName);
  for (const SchemaGroup& group : kSchemaPart) writer.ascii(group.code, group.value);
  for (const StoredStream& stream : streams) {
    writer.ascii(dxfcode::kRecordType, "ACDSRECORD");
    writer.ascii(kSchemaIndexGroup, kRecordSchemaIndex);
    writer.text(kAttributeNameGroup, kEntityAttribute);
    writer.ascii(kAttributeTypeGroup, kEntityAttributeType);
    writer.handle(kEntityHandleGroup, stream.handle);
    writer.text(kAttributeNameGroup, kStreamAttribute);
    writer.ascii(kAttributeTypeGroup, kStreamAttributeType);
    writer.integer(kStreamSizeGroup, static_cast<std::int64_t>(stream.bytes.size()));
    for (std::size_t at = 0; at < stream.bytes.size(); at += kChunkBytes) {
      const auto from = stream.bytes.begin() + static_cast<std::ptrdiff_t>(at);
      const auto to =
          stream.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + kChunkBytes, stream.bytes.size()));
      writer.binary(kStreamChunkGroup, std::vector<std::uint8_t>(from, to));
    }
  }
  writer.ascii(dxfcode::kRecordType, "ENDSEC");
}

}  // namespace dxfmodeler
