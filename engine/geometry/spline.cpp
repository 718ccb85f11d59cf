#include "engine/geometry/spline.h"

#include <algorithm>

template <>
CSplineManager* Ogre::Singleton<CSplineManager>::msSingleton = nullptr;

static_assert(sizeof(CSplinePoint) == 16, "a spline point is a distance and three floats");

CSpline::CSpline(int samplesPerSegment) : SamplesPerSegment(samplesPerSegment) {}

void CSpline::AddPoint(const Ogre::Vector3& point, bool close) {
  if (Points.empty()) {
    Points.push_back({0.0f, point});
  } else {
    Points.pop_back();  // the end guard after the last point
  }
  const CSplinePoint& last = Points.back();
  const CSplinePoint added{last.Distance + (point - last.Position).length(), point};
  Points.push_back(added);
  Points.push_back(added);

  if (close) {
    // The guard points take the neighbours across the seam: the curve then runs smoothly
    // through the first point, which the loop repeats at its end.
    const size_t n = Points.size();
    Points.front().Position = Points[n - 3].Position;
    Points.back().Position = Points[2].Position;
  }
}

Ogre::Vector3 CSpline::CurvePoint(const Ogre::Vector3& p0, const Ogre::Vector3& p1,
                                  const Ogre::Vector3& p2, const Ogre::Vector3& p3, float t) {
  const double s = t;
  const double s2 = s * s;
  const double s3 = s2 * s;
  const double w0 = 2.0 * s2 - s3 - s;
  const double w1 = 3.0 * s3 - 5.0 * s2 + 2.0;
  const double w2 = 4.0 * s2 - 3.0 * s3 + s;
  const double w3 = s3 - s2;
  Ogre::Vector3 result;
  for (int axis = 0; axis < 3; ++axis) {
    result[axis] = static_cast<Ogre::Real>(
        0.5 * (w1 * p1[axis] + w0 * p0[axis] + w2 * p2[axis] + w3 * p3[axis]));
  }
  return result;
}

bool CSpline::GetPoint(float distance, Ogre::Vector3& out) {
  // The segment that holds the distance; a distance at a point belongs to the segment
  // that ends there.
  size_t i = 2;
  for (; i + 2 <= Points.size(); ++i) {
    if (Points[i - 1].Distance <= distance && distance <= Points[i].Distance) break;
  }
  if (i + 2 > Points.size()) return false;

  const Ogre::Vector3& p0 = Points[i - 2].Position;
  const Ogre::Vector3& p1 = Points[i - 1].Position;
  const Ogre::Vector3& p2 = Points[i].Position;
  const Ogre::Vector3& p3 = Points[i + 1].Position;

  // The segment's length by chords through the curve at t = 0, 0.1, 0.15, ..., 1.
  float segmentLength = 0.0f;
  Ogre::Vector3 previous = p1;
  for (float t = 0.1f; t < 1.0000009537f; t += 0.05f) {
    const Ogre::Vector3 current = CurvePoint(p0, p1, p2, p3, t);
    segmentLength += (current - previous).length();
    previous = current;
  }

  // The arc-length table: the share of the length covered at t = k / n.
  // Runs per moving object per frame: the table lives on the stack for usual sizes.
  const int n = std::max(SamplesPerSegment, 0);
  float fixedTable[33];
  std::vector<float> largeTable;
  float* table = fixedTable;
  if (n + 1 > static_cast<int>(sizeof(fixedTable) / sizeof(fixedTable[0]))) {
    largeTable.resize(n + 1);
    table = largeTable.data();
  }
  table[0] = 0.0f;
  previous = p1;
  float covered = 0.0f;
  for (int k = 1; k <= n; ++k) {
    const Ogre::Vector3 current =
        CurvePoint(p0, p1, p2, p3, static_cast<float>(k) / static_cast<float>(n));
    covered += (current - previous).length();
    previous = current;
    table[k] = covered / segmentLength;
  }
  if (n > 0) table[n] = 1.0f;

  const float span = Points[i].Distance - Points[i - 1].Distance;
  Ogre::Vector3 position = p2;
  if (span > 0.0f) {
    const float f = (distance - Points[i - 1].Distance) / span;
    for (int j = 1; j <= n; ++j) {
      if (f <= table[j]) {
        const float step = table[j] - table[j - 1];
        const float within = step > 0.0f ? (f - table[j - 1]) / step : 0.0f;
        const float g = (within + static_cast<float>(j - 1)) / static_cast<float>(n);
        position = CurvePoint(p0, p1, p2, p3, g);
        Direction = (position - CurvePoint(p0, p1, p2, p3, g - 0.01f)).normalisedCopy();
        break;
      }
    }
  }

  LastDirection = Direction;
  out = position;
  return true;
}

TSplineEntry* CSplineManager::FindEntry(const std::string& name) {
  auto it = Splines.find(name);
  return it == Splines.end() ? nullptr : &it->second;
}

TSplineEntry& CSplineManager::GetEntry(const std::string& name) { return Splines[name]; }

CSpline CSplineManager::GetSpline(const std::string& name) const {
  auto it = Splines.find(name);
  return it == Splines.end() ? CSpline() : it->second.World;
}
