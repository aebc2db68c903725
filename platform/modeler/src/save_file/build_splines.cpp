// The B-spline data of spline curves and surfaces. The stream keeps knots
// once each with a multiplicity, and clamps an open spline with end
// multiplicities of its degree where OCCT wants one more; both spellings are
// taken, told apart by the first multiplicity.
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>

#include <cmath>
#include <limits>
#include <vector>

#include "save_file/build_geometry.h"
#include "save_file/geometry_fields.h"

namespace KvModeler::SaveFile {
namespace {

// OCCT's highest degree.
constexpr std::int64_t kMaxDegree = 25;

struct Knots {
  std::vector<double> values;
  std::vector<int> multiplicities;
  int poles = 0;  // the pole count the knots call for
};

bool isSplineWord(const Value& value) {
  return (value.kind == Value::Kind::kWord || value.kind == Value::Kind::kText) &&
         (value.text == "nubs" || value.text == "nurbs");
}

// A subtype holds its exact data or one approximation; past this many
// candidates a record is not worth trying further, and each try copies the
// rest of the record.
constexpr std::size_t kMostSplineStarts = 4;

// The positions, directly inside the record's first subtype, where B-spline
// data may start. Deeper ones belong to the curves and surfaces a
// procedural subtype is defined by.
std::vector<std::size_t> splineStarts(const Record& record) {
  std::vector<std::size_t> starts;
  int depth = 0;
  for (std::size_t i = 0; i < record.values.size() && starts.size() < kMostSplineStarts; ++i) {
    const Value& value = record.values[i];
    if (value.kind == Value::Kind::kOpen) {
      ++depth;
    } else if (value.kind == Value::Kind::kClose) {
      if (--depth <= 0) break;
    } else if (depth == 1 && isSplineWord(value)) {
      starts.push_back(i);
    }
  }
  return starts;
}

// The values from `start` on, as a record of their own to read with Fields.
Record tailOf(const Record& record, std::size_t start) {
  Record tail;
  tail.type = record.type;
  tail.values.assign(record.values.begin() + static_cast<std::ptrdiff_t>(start), record.values.end());
  return tail;
}

// Words stand between the degrees and the knot counts: closures, and in
// later versions which directions are rational and where the spline is
// singular; the binary form tags them as logicals or enumerations. The
// poles and knots say all the reader needs, so they are passed over: the
// tail from the first value that is none of these.
Record afterWords(const Record& tail, std::size_t start) {
  std::size_t at = start;
  while (at < tail.values.size()) {
    const Value::Kind kind = tail.values[at].kind;
    if (kind != Value::Kind::kWord && kind != Value::Kind::kText && kind != Value::Kind::kEnum &&
        kind != Value::Kind::kTrue && kind != Value::Kind::kFalse) {
      break;
    }
    ++at;
  }
  return tailOf(tail, at);
}

bool readKnotValues(Fields& fields, std::int64_t count, std::size_t remaining, Knots& knots, std::string& reason) {
  if (count < 2 || static_cast<std::uint64_t>(count) > remaining / 2) {
    reason = "a knot count of " + std::to_string(count) + " that its values cannot hold";
    return false;
  }
  for (std::int64_t i = 0; i < count; ++i) {
    double value = 0.0;
    std::int64_t multiplicity = 0;
    if (!fields.real(value) || !fields.integer(multiplicity)) {
      reason = "a knot that is not a value and a multiplicity";
      return false;
    }
    if (!std::isfinite(value) || multiplicity < 1 || multiplicity > kMaxDegree + 1 ||
        (!knots.values.empty() && !(value > knots.values.back()))) {
      reason = "knots that do not increase or a multiplicity out of range";
      return false;
    }
    knots.values.push_back(value);
    knots.multiplicities.push_back(static_cast<int>(multiplicity));
  }
  return true;
}

// Makes the knots OCCT's clamped form and counts the poles they call for.
bool clampKnots(Knots& knots, int degree, std::string& reason) {
  long sum = 0;
  for (int multiplicity : knots.multiplicities) sum += multiplicity;
  if (knots.multiplicities.front() == degree && knots.multiplicities.back() == degree) {
    ++knots.multiplicities.front();
    ++knots.multiplicities.back();
    sum += 2;
  }
  const long poles = sum - degree - 1;
  if (knots.multiplicities.front() != degree + 1 || knots.multiplicities.back() != degree + 1 || poles < degree + 1) {
    reason = "knots that do not clamp a spline of degree " + std::to_string(degree);
    return false;
  }
  for (std::size_t i = 1; i + 1 < knots.multiplicities.size(); ++i) {
    if (knots.multiplicities[i] > degree) {
      reason = "an inner knot of a multiplicity above the degree";
      return false;
    }
  }
  knots.poles = static_cast<int>(poles);
  return true;
}

bool readDegree(Fields& fields, std::int64_t& degree, std::string& reason) {
  if (!fields.integer(degree) || degree < 1 || degree > kMaxDegree) {
    reason = "no degree between 1 and " + std::to_string(kMaxDegree);
    return false;
  }
  return true;
}

bool readPole(Fields& fields, bool rational, gp_Pnt& pole, double& weight, std::string& reason) {
  double point[3];
  weight = 1.0;
  if (!fields.position(point) || (rational && !fields.real(weight))) {
    reason = "fewer poles than its knots call for";
    return false;
  }
  if (!finite(point) || !std::isfinite(weight) || !(weight > 0.0)) {
    reason = "a pole that is not finite or a weight that is not positive";
    return false;
  }
  pole.SetCoord(point[0], point[1], point[2]);
  return true;
}

TColStd_Array1OfReal arrayOf(const std::vector<double>& values) {
  TColStd_Array1OfReal array(1, static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) array.SetValue(static_cast<int>(i) + 1, values[i]);
  return array;
}

TColStd_Array1OfInteger arrayOf(const std::vector<int>& values) {
  TColStd_Array1OfInteger array(1, static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) array.SetValue(static_cast<int>(i) + 1, values[i]);
  return array;
}

bool curveAt(const Record& tail, Handle(Geom_BSplineCurve) & curve, std::string& reason) {
  Fields head(tail);
  std::string kind;
  std::int64_t degree = 0;
  std::int64_t count = 0;
  // The spline's word and its degree, one value each.
  if (!head.word(kind) || !readDegree(head, degree, reason)) return false;
  const Record rest = afterWords(tail, 2);
  Fields fields(rest);
  if (!fields.integer(count)) {
    reason = "no knot count";
    return false;
  }
  Knots knots;
  const int order = static_cast<int>(degree);
  if (!readKnotValues(fields, count, rest.values.size(), knots, reason) || !clampKnots(knots, order, reason)) {
    return false;
  }
  const bool rational = kind == "nurbs";
  // A pole takes at least one value (the binary form's tagged position).
  if (static_cast<std::size_t>(knots.poles) > rest.values.size()) {
    reason = "more poles than its values can hold";
    return false;
  }
  TColgp_Array1OfPnt poles(1, knots.poles);
  TColStd_Array1OfReal weights(1, knots.poles);
  for (int i = 1; i <= knots.poles; ++i) {
    gp_Pnt pole;
    double weight = 1.0;
    if (!readPole(fields, rational, pole, weight, reason)) return false;
    poles.SetValue(i, pole);
    weights.SetValue(i, weight);
  }
  try {
    curve = new Geom_BSplineCurve(poles, weights, arrayOf(knots.values), arrayOf(knots.multiplicities), order);
  } catch (const Standard_Failure& failure) {
    reason = std::string("spline data the kernel refuses: ") + failure.GetMessageString();
    return false;
  }
  return true;
}

bool surfaceAt(const Record& tail, Handle(Geom_BSplineSurface) & surface, std::string& reason) {
  Fields head(tail);
  std::string kind;
  std::int64_t uDegree = 0;
  std::int64_t vDegree = 0;
  std::int64_t uCount = 0;
  std::int64_t vCount = 0;
  // The spline's word and its two degrees, one value each.
  if (!head.word(kind) || !readDegree(head, uDegree, reason) || !readDegree(head, vDegree, reason)) {
    return false;
  }
  const Record rest = afterWords(tail, 3);
  Fields fields(rest);
  if (!fields.integer(uCount) || !fields.integer(vCount)) {
    reason = "no knot counts";
    return false;
  }
  Knots uKnots;
  Knots vKnots;
  if (!readKnotValues(fields, uCount, rest.values.size(), uKnots, reason) ||
      !readKnotValues(fields, vCount, rest.values.size(), vKnots, reason) ||
      !clampKnots(uKnots, static_cast<int>(uDegree), reason) ||
      !clampKnots(vKnots, static_cast<int>(vDegree), reason)) {
    return false;
  }
  const bool rational = kind == "nurbs";
  // A pole takes at least one value (the binary form's tagged position).
  const std::size_t available = rest.values.size();
  if (static_cast<std::size_t>(uKnots.poles) > available ||
      static_cast<std::size_t>(vKnots.poles) > available / static_cast<std::size_t>(uKnots.poles)) {
    reason = "more poles than its values can hold";
    return false;
  }
  TColgp_Array2OfPnt poles(1, uKnots.poles, 1, vKnots.poles);
  TColStd_Array2OfReal weights(1, uKnots.poles, 1, vKnots.poles);
  // The v index runs fastest.
  for (int i = 1; i <= uKnots.poles; ++i) {
    for (int j = 1; j <= vKnots.poles; ++j) {
      gp_Pnt pole;
      double weight = 1.0;
      if (!readPole(fields, rational, pole, weight, reason)) return false;
      poles.SetValue(i, j, pole);
      weights.SetValue(i, j, weight);
    }
  }
  try {
    surface = new Geom_BSplineSurface(poles, weights, arrayOf(uKnots.values), arrayOf(vKnots.values),
                                      arrayOf(uKnots.multiplicities), arrayOf(vKnots.multiplicities),
                                      static_cast<int>(uDegree), static_cast<int>(vDegree));
  } catch (const Standard_Failure& failure) {
    reason = std::string("spline data the kernel refuses: ") + failure.GetMessageString();
    return false;
  }
  return true;
}

template <class Spline>
bool readFirst(const Record& record, Spline& spline, std::string& reason,
               bool (*at)(const Record&, Spline&, std::string&)) {
  const std::vector<std::size_t> starts = splineStarts(record);
  if (starts.empty()) {
    reason = "no B-spline data (neither exact nor approximate) in its subtype";
    return false;
  }
  std::string first;
  for (std::size_t start : starts) {
    std::string why;
    if (at(tailOf(record, start), spline, why)) return true;
    if (first.empty()) first = why;
  }
  reason = "B-spline data with " + first;
  return false;
}

}  // namespace

bool readSplineCurve(const Record& record, Handle(Geom_BSplineCurve) & curve, std::string& reason) {
  return readFirst<Handle(Geom_BSplineCurve)>(record, curve, reason, &curveAt);
}

bool readSplineSurface(const Record& record, Handle(Geom_BSplineSurface) & surface, std::string& reason) {
  return readFirst<Handle(Geom_BSplineSurface)>(record, surface, reason, &surfaceAt);
}

}  // namespace KvModeler::SaveFile
