#include "proto_message/schemas.h"

namespace reportlens::proto_message {

void RegisterSchemas() {
  // Asking each file for one descriptor builds the whole file, and referring
  // to the request message keeps its file linked although nothing else uses it.
  QFR::Shared::ProtoMessage::ReportData::descriptor();
  QFR::Shared::ProtoMessage::QfrRequestProto::descriptor();
}

}  // namespace reportlens::proto_message
