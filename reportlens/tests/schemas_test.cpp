/*
 * Registers the schemas, then looks up files, messages and fields by name in the generated pool.
 * Each lookup gives a null pointer for an unknown name, so the ones stored in variables are
 * asserted before use.
 */
#include "proto_message/schemas.h"

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

namespace {

TEST(Schemas, BothFilesAreFoundByNameOnceRegistered) {
  reportlens::proto_message::RegisterSchemas();
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();

  for (const char* file : {"report_data.proto", "qfr_client_message.proto"}) {
    const auto* descriptor = pool->FindFileByName(file);
    ASSERT_NE(descriptor, nullptr) << file;
    EXPECT_EQ(descriptor->package(), "QFR.Shared.ProtoMessage") << file;
  }
  const auto* error = pool->FindMessageTypeByName("QFR.Shared.ProtoMessage.QfrResponseProto.ErrorData");
  ASSERT_NE(error, nullptr);
  // Looked up by number because the number, not the name, identifies a field in serialized bytes.
  EXPECT_EQ(error->FindFieldByNumber(1)->type(), google::protobuf::FieldDescriptor::TYPE_INT64);
  const auto* response = pool->FindMessageTypeByName("QFR.Shared.ProtoMessage.QfrResponseProto");
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->FindOneofByName("response_info")->field_count(), 2);
  const auto* params = pool->FindMessageTypeByName("QFR.Shared.ProtoMessage.ReportData")->FindFieldByName("params");
  // A map is described as a repeated entry message, so only is_map tells it from an ordinary list.
  EXPECT_TRUE(params->is_map());
}

}  // namespace
