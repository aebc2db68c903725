// A definition's rows for a scan-line request: at once from the decoded
// image, or, when background loading may serve the request, a decode
// queued on the workers and no rows yet.
#include "image_async_loader.h"
#include "imaging/pixor_services.h"
#include "imp_raster_image_def.h"

KvGiSentScanLines* KvDbImpRasterImageDef::makeScanLines(const KvGiRequestScanLines& request,
                                                        const KvGeMatrix2d& pixelToScreen, KvGePoint2dArray* clip,
                                                        bool draft, bool transparency, double brightness,
                                                        double contrast, double fade) {
  assertRead();
  if (pixelToScreen.isSingular()) return nullptr;
  if (!draft) {
    if (const NvHostImageAppServicesEx* services = getNvHostImageAppServicesEx()) draft = services->draftDisplay();
  }
  // Only the host's thread replaces the wrapper, so it is read here without
  // the mutex; a running background load is seen by its flags and not
  // waited for.
  PixorImageWrapper* wrapper = wrapper_.get();
  if (wrapper != nullptr && (wrapper->isLoading() || wrapper->isMakingScanLines())) return nullptr;
  Lock lock(mutex_);
  if (wrapper_ == nullptr) return nullptr;
  const bool atOnce = !imgenabler::isAsyncLoadEnabled(this) || request.display == 0 || wrapper_->isLoaded();
  if (atOnce) {
    if (!wrapper_->isLoaded()) {
      if (!loaded_.load()) return nullptr;
      const Kv::ErrorStatus status = wrapper_->load();
      if (status == Kv::eInvalidInput) state_->giveUpDecode();
      if (status != Kv::eOk) return nullptr;
    }
    return wrapper_->makeScanLines(request, pixelToScreen, clip, draft, transparency, brightness, contrast, fade);
  }
  lock.unlock();
  imgenabler::submitBackgroundLoad(*this);
  return nullptr;
}
