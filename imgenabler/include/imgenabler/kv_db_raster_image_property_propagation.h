// The image class's answer to a property change: changing an image's width
// or height through the property system changes the other in proportion.
// The module attaches one object of this class to the image class as its
// KvRxPropagatePropertyChange protocol extension while it is loaded.
#pragma once

#include "cadhost/kv_rx_member.h"

class KvDbRasterImagePropagatePropertyChange : public KvRxPropagatePropertyChange {
 public:
  // eInvalidOwnerObject when the object is not an image, eInvalidInput for
  // a null member or values that are not doubles; eOk without a change for
  // members other than "Height" and "Width"; otherwise the status of setting
  // the other side (the width for a new height: new height over the old
  // aspect ratio, 0 when the image or the ratio has no width; the height
  // for a new width: in proportion to the old width, 0 when that was 0).
  Kv::ErrorStatus propagatePropertyChange(KvRxObject* object, const KvRxMember* member, const KvRxValue& oldValue,
                                          const KvRxValue& newValue) const override;
};
