/*
 * Builds enumeration types from one constant table, each on its first request, and keeps them in a
 * static array of owning pointers indexed by EnumValueType. The host's class dictionary receives a
 * raw pointer to the same object, so an entry has to leave the dictionary before its object is
 * deleted. removePqvValueTypes keeps that order.
 */
#include "image_value_types.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace imgenabler {
namespace {

struct Tag {
  const KvChar* name;
  std::int32_t value;
};

// The initializer_list refers to its tags without owning them. That works because the table is a
// namespace-scope constant whose backing arrays live as long as it does; a definition filled from
// a local list would dangle.
struct EnumDefinition {
  const KvChar* name;
  std::initializer_list<Tag> tags;
};

// In EnumValueType order; tags in the order they are added. Units has no
// tag for 10: the files still know that unit, the user interface does not
// offer it.
const std::array<EnumDefinition, 5> kEnumerations = {{
    {u"KvDbRasterImage::ClipBoundaryType",
     {{u"KvDbRasterImage::kInvalid", 0}, {u"KvDbRasterImage::kRect", 1}, {u"KvDbRasterImage::kPoly", 2}}},
    {u"KvDbRasterImage::ImageDisplayOpt",
     {{u"KvDbRasterImage::kShow", 1},
      {u"KvDbRasterImage::kShowUnAligned", 2},
      {u"KvDbRasterImage::kClip", 4},
      {u"KvDbRasterImage::kTransparent", 8}}},
    {u"KvDbRasterImageDef::Units",
     {{u"KvDbRasterImageDef::kNone", 0},          {u"KvDbRasterImageDef::kMillimeter", 1},
      {u"KvDbRasterImageDef::kCentimeter", 2},    {u"KvDbRasterImageDef::kMeter", 3},
      {u"KvDbRasterImageDef::kKilometer", 4},     {u"KvDbRasterImageDef::kInch", 5},
      {u"KvDbRasterImageDef::kFoot", 6},          {u"KvDbRasterImageDef::kYard", 7},
      {u"KvDbRasterImageDef::kMile", 8},          {u"KvDbRasterImageDef::kMicroinches", 9},
      {u"KvDbRasterImageDef::kAngstroms", 11},    {u"KvDbRasterImageDef::kNanometers", 12},
      {u"KvDbRasterImageDef::kMicrons", 13},      {u"KvDbRasterImageDef::kDecimeters", 14},
      {u"KvDbRasterImageDef::kDekameters", 15},   {u"KvDbRasterImageDef::kHectometers", 16},
      {u"KvDbRasterImageDef::kGigameters", 17},   {u"KvDbRasterImageDef::kAstronomical", 18},
      {u"KvDbRasterImageDef::kLightYears", 19},   {u"KvDbRasterImageDef::kParsecs", 20}}},
    {u"KvDbRasterVariables::ImageQuality",
     {{u"KvDbRasterVariables::kImageQualityInvalid", -1},
      {u"KvDbRasterVariables::kImageQualityDraft", 0},
      {u"KvDbRasterVariables::kImageQualityHigh", 1}}},
    {u"KvDbRasterVariables::FrameSettings",
     {{u"KvDbRasterVariables::kImageFrameInvalid", -1},
      {u"KvDbRasterVariables::kImageFrameOff", 0},
      {u"KvDbRasterVariables::kImageFrameAbove", 1},
      {u"KvDbRasterVariables::kImageFrameBelow", 2},
      {u"KvDbRasterVariables::kImageFrameOnNoPlot", 3}}},
}};

// The module's types; main thread only, like the whole property system.
std::array<std::unique_ptr<KvRxEnumType>, kEnumerations.size()>& madeTypes() {
  static std::array<std::unique_ptr<KvRxEnumType>, kEnumerations.size()> made;
  return made;
}

// Looked up afresh on each call. Without a registry the answer is null, and the callers then skip
// their dictionary step.
KvRxDictionary* classDictionary() {
  KvRxDictionary* registry = kvrxSysRegistry();
  return registry != nullptr ? KvRxDictionary::cast(registry->at(kKvRxClassDictionary)) : nullptr;
}

std::unique_ptr<KvRxEnumType> makeType(const EnumDefinition& definition) {
  auto type = std::make_unique<KvRxEnumType>(definition.name, sizeof(std::int32_t));
  for (const Tag& tag : definition.tags) {
    auto* made = new KvRxEnumTag(tag.name, KvRxValue(tag.value));
    type->append(made);
    // The owner recorded is the address of the type object itself, which stays the same when the
    // unique_ptr is moved out to the caller.
    kvdbImpSetOwnerForEnumTag(made, type.get());
  }
  return type;
}

}  // namespace

// The enumerator is used as an index without a range check, so the enum and kEnumerations must
// keep the same order: kUnits is 2 and picks the third definition. The returned reference is good
// until removePqvValueTypes runs.
const KvRxEnumType& enumValueType(EnumValueType which) {
  const auto index = static_cast<std::size_t>(which);
  std::unique_ptr<KvRxEnumType>& type = madeTypes()[index];
  if (!type) {
    type = makeType(kEnumerations[index]);
    // Publishing is tried just once, when the type is made. Without a dictionary the type is still
    // returned, and later calls find it made and do not try again.
    if (KvRxDictionary* classes = classDictionary()) classes->atPut(type->name(), type.get());
  }
  return *type;
}

void removePqvValueTypes() {
  for (std::unique_ptr<KvRxEnumType>& type : madeTypes()) {
    // A type nobody asked for has an empty slot.
    if (!type) continue;
    // Only our own entry goes: a type someone else published under the
    // name stays theirs.
    KvRxDictionary* classes = classDictionary();
    if (classes != nullptr && classes->at(type->name()) == type.get()) classes->remove(type->name());
    // Last, because the lines above still need the type's name and address. The emptied slot makes
    // a second removal harmless and lets a later request build the type anew.
    type.reset();
  }
}

}  // namespace imgenabler

// This type has no slot in the array above, so removePqvValueTypes does not touch it.
const KvRxValueType& KvRxValueTypeOf<KvGiImageOrg>::type() { return kvrxValueTypeOf<KvGiImageOrg>(u"KvGiImageOrg"); }
