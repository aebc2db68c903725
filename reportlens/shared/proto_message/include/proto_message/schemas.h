// The report message schemas: "report_data.proto" (the report raw data) and
// "qfr_client_message.proto" (request and response records), one package.
#pragma once

#include "qfr_client_message.pb.h"  // IWYU pragma: export
#include "report_data.pb.h"         // IWYU pragma: export

namespace reportlens::proto_message {

// Builds both files' descriptors in the run time's generated pool, so every
// message type of the package can be found by name from the start.
void RegisterSchemas();

}  // namespace reportlens::proto_message
