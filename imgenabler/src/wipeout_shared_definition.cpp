#include "wipeout_shared_definition.h"

#include <exception>
#include <memory>

#include "cadhost/kv_rx.h"
#include "imaging/pixor_image.h"
#include "imgenabler/kv_db_raster_image_def.h"
#include "imgenabler/kv_pqv_module.h"

namespace imgenabler {
namespace {

// Status numbers the wipeout's callers know these failures by.
constexpr Kv::ErrorStatus kNoImageService = Kv::eInvalidIndex;
constexpr Kv::ErrorStatus kPictureNotMade = Kv::eKeyNotFound;

// The picture: one pixel of value 0, cut in tiles of 5 (the toolkit's hint).
constexpr int kPictureTileSize = 5;

struct SharedDefinition {
  std::unique_ptr<KvDbRasterImageDef> definition;
  RasterImageDefImpCreator creatorAtCreation = nullptr;
  std::unique_ptr<Pixor::Image> picture;

  // At the process's end the host that made the definition may be gone;
  // the definition is left to the end rather than torn down after it.
  ~SharedDefinition() { static_cast<void>(definition.release()); }
};

SharedDefinition& shared() {
  static SharedDefinition state;
  return state;
}

}  // namespace

bool isImageServiceRegistered() { return kvrxServiceIsRegistered(PQVVlmServices::serviceName()); }

KvDbRasterImageDef* sharedWipeoutDefinition() { return shared().definition.get(); }

Kv::ErrorStatus createWipeoutImageDefinition() {
  if (!isImageServiceRegistered()) return kNoImageService;
  SharedDefinition& state = shared();
  if (state.definition == nullptr) {
    const RasterImageDefImpCreator creator = RasterImageDefImpCreatorMgr::getCreateInstance();
    if (creator == nullptr) return Kv::eNotImplementedYet;
    state.definition = std::make_unique<KvDbRasterImageDef>();
    state.creatorAtCreation = creator;
  }
  if (state.definition->isLoaded()) return Kv::eOk;
  if (state.picture == nullptr) {
    try {
      state.picture = std::make_unique<Pixor::Image>(1, 1, kPictureTileSize,
                                                     Pixor::BitonalModel(0xFF000000u, 0xFFFFFFFFu),
                                                     std::vector<std::uint8_t>{0});
    } catch (const std::exception&) {
      return kPictureNotMade;
    }
  }
  return state.definition->setImage(state.picture.get(), nullptr, true);
}

void deleteWipeoutImageDefinition() {
  SharedDefinition& state = shared();
  if (state.definition != nullptr && RasterImageDefImpCreatorMgr::getCreateInstance() == state.creatorAtCreation) {
    state.definition.reset();
  } else {
    // Another module's factory may own part of its chain: not ours to delete.
    static_cast<void>(state.definition.release());
  }
  state.creatorAtCreation = nullptr;
}

}  // namespace imgenabler
