// Local operations on bodies: blending edges with a constant radius, and
// splitting a body into one body per lump. Bodies are never changed in
// place (handles may still name their nodes): each operation makes new
// bodies, which the caller owns, and the caller puts them where the old
// body was.
#pragma once

#include <vector>

#include "modeler/kv_krn_entity.h"

namespace KvModeler::LOP {

// Error numbers of the local operations.
enum : int {
  kLopNoError = 0,
  kLopNoEdges = 1,        // nothing to blend
  kLopForeignEdge = 2,    // an edge of another body
  kLopBlendFailed = 3,    // OCCT could not blend (a radius too large for the body, ...)
};

class BlendEdge {
 public:
  virtual ~BlendEdge() = default;
  // Runs the blend; false with an error number when it fails. The faces
  // the blend may change are the kernel's to find: none are passed.
  virtual bool compute(const ENTITY_LIST* faces = nullptr) = 0;
  int errorNumber() const { return error_; }
  // The blended body, once computed; the caller takes it.
  ENTITY* takeResult();
  BlendEdge(const BlendEdge&) = delete;
  BlendEdge& operator=(const BlendEdge&) = delete;

 protected:
  BlendEdge() = default;
  int error_ = kLopNoError;
  ENTITY* result_ = nullptr;
};

class FilletEdge : public BlendEdge {
 public:
  // Edges of one body, rounded to `radius`; the flag is the kernel's and
  // changes nothing here.
  void setConstRadiusBlends(const std::vector<ENTITY*>& edges, double radius, bool flag);
  bool compute(const ENTITY_LIST* faces = nullptr) override;
  ~FilletEdge() override;

 private:
  std::vector<ENTITY*> edges_;
  double radius_ = 0.0;
};

}  // namespace KvModeler::LOP

namespace KvModeler::Topo {
// The body's lumps as bodies, in the body's order: the body itself when it
// has one lump, otherwise a new body for each lump (the first stands for
// the source). All or nothing: on failure no new body is left and false is
// answered.
bool separateLumpsIntoBodies(ENTITY* body, ENTITY_LIST& bodies);
}  // namespace KvModeler::Topo

namespace KvModeler::KrnUtils {
// The modeller's error display: the error number (and text, when given) on
// the standard error stream.
void showError(int errorNumber, const char* text = nullptr);
}  // namespace KvModeler::KrnUtils
