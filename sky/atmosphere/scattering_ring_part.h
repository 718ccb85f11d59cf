// The part of the scattering atmosphere's ring that can show for the camera being drawn.
//
// The ring's vertex program puts every circle of the mesh at one of a few places (it groups
// neighbouring circles, so that the strips within a group have no area) and every point on
// a line of sight from the camera. Most of the mesh's strips therefore give no fragments,
// and for a camera near the globe most of the rest lies outside the view; the rasteriser
// would still run the program for every one of the mesh's vertices. While the ring's
// render-queue group draws, `CScatteringRingPart` lends the ring's sub-mesh an index list
// of its own: one strip between each two neighbouring places, over the cells of the ring
// that may reach the camera's view (a cell whose four corners lie all outside one side of
// the view, or behind the camera, is left out). Every triangle drawn is one the whole mesh
// draws, with its vertices in the same order, so the picture stays the same to the pixel.
// After the group the sub-mesh gets its own indices back: the mesh stays as it was built.
//
// The places stand evenly in the angle from the globe's centre, some hundred of them: from
// afar the whole ring is a band a few dozen pixels wide, and each of its strips, a fraction
// of a pixel wide, costs the rasteriser every 4x4 block it touches. The part draws a strip
// between two places only where they lie far enough apart on the screen for the colour
// between them to need the places between: it keeps a place where leaving it out would let
// one strip grow wider than kRingStripPixels anywhere in view (kRingRimStripPixels along the
// globe's outline), and the strip from the place before then runs to the next place it
// keeps. The colour across a strip is then interpolated over a few pixels where it was over
// a fraction of one.
#pragma once

#include "engine/geometry/lent_index_list.h"

#include <OgreHardwareIndexBuffer.h>
#include <OgreMatrix3.h>
#include <OgreMatrix4.h>
#include <OgrePlane.h>
#include <OgreVector.h>

#include <cstdint>
#include <vector>

namespace Ogre {
class Entity;
class SceneManager;
}  // namespace Ogre

// The places the ring's vertex program gives the mesh's circles, from the outermost circle
// inwards: for each place, the first circle at it and the place itself (1 outermost, 0
// innermost). Circles at one place meet exactly, so the strips between them have no area.
// Besides, for each point of a circle, its bearing around the ring as the program takes it
// (the mesh turns its points the other way round from the program's angle).
struct TRingCircles {
  std::vector<int> First;
  std::vector<float> Place;
  std::vector<Ogre::Vector2> Bearing;
};

// For the circles of a ring mesh (`positions`, `segments` points per circle, circle 0
// outermost) whose innermost and outermost circles have the radii `innerRadius` and
// `outerRadius` (the program's "ringMeshRadii").
TRingCircles RingCircles(const std::vector<Ogre::Vector3>& positions, int segments, float innerRadius,
                         float outerRadius);

// What the ring's vertex program places its points from, for one camera.
struct TRingSight {
  Ogre::Vector3 Camera = Ogre::Vector3::ZERO;     // world position
  Ogre::Matrix3 Turn = Ogre::Matrix3::IDENTITY;   // the ring's world rotation
  float GlobeRadius = 0.0f;                       // "heightParameters".x
  float InverseAirRadius = 0.0f;                  // "v4RadiusValues".x
  // The sides of the view and its near plane (their normals point into the view); none:
  // every cell counts as in view.
  std::vector<Ogre::Plane> Bounds;
  // The camera's view and projection and the viewport's size in pixels, to tell how far apart
  // the places lie on the screen; a size of zero keeps every place.
  Ogre::Matrix4 ViewProjection = Ogre::Matrix4::IDENTITY;
  Ogre::Vector2 Pixels = Ogre::Vector2::ZERO;
};

// Where the program puts the points of every place for `sight`, place after place, the
// points of a place in the order of `circles.Bearing` (world positions): on the lines of
// sight from the camera spread evenly in the angle from the line to the globe's centre, from
// just inside the globe's outline to where they graze the top of the air, as far from the
// camera as the centre.
std::vector<Ogre::Vector3> RingPlacePoints(const TRingCircles& circles, const TRingSight& sight);

// The places (indices into `circles.Place`, outermost first, the first and the last always
// among them) that the part draws strips between for `sight`: a place is left out where the
// strip from the place kept before it to the place after it would be at most `widest` pixels
// wide wherever the camera sees both ends of it (as far as half a screen beyond its edges),
// at most the smaller of `widest` and kRingRimStripPixels where an end lies within
// kRingRimPixels of the outline on the screen, unless it is one of the two places on either
// side of the globe's outline.
std::vector<size_t> RingKeptPlaces(const TRingCircles& circles, const TRingSight& sight, float widest);

// The triangle strip over the cells that may show: for each two neighbouring places the
// pairs of the mesh's strip between their first circles, cell by cell, each run of cells in
// view joined to the one before by triangles without area. Every triangle that has an area
// stands at an even place of the strip, as in the mesh's own strip.
std::vector<uint32_t> RingPartIndices(const TRingCircles& circles, int segments, const TRingSight& sight);

// How wide on the screen a strip of the part may grow, in pixels. The rasteriser shades
// every 4x4 block a strip touches: strips of 4 pixels cost it three times their area, of 8
// pixels twice. Across 7 pixels the ring's colour, interpolated between two places, stays
// within a few levels of the colour the places between would give, but for the rim along
// the globe's outline: there the glow is brightest and turns fastest (its blue rises and
// falls again within a dozen pixels seen from afar), and across 7 pixels the colour strays
// by up to 13 levels, across 4 by 9. Within kRingRimPixels of the outline's place a strip
// grows to kRingRimStripPixels at most.
constexpr float kRingStripPixels = 7.0f;
constexpr float kRingRimPixels = 2.0f * kRingStripPixels;
constexpr float kRingRimStripPixels = 4.0f;

class CScatteringRingPart {
 public:
  // For the ring entity `ring` (its first sub-mesh holds the mesh's strip) in the render-queue
  // group `group` of `scene`, whose circles the program places as `circles` say.
  CScatteringRingPart(Ogre::SceneManager* scene, Ogre::Entity* ring, Ogre::uint8 group, TRingCircles circles,
                      Ogre::HardwareIndexBuffer::IndexType indexType);
  CScatteringRingPart(const CScatteringRingPart&) = delete;
  CScatteringRingPart& operator=(const CScatteringRingPart&) = delete;

  // Draws the mesh's whole strip as built instead (to compare the pictures and the cost).
  void SetDrawWhole(bool whole) { m_Lent.DrawWhole = whole; }
  // The indices lent for the last drawing of the group (0 before the first).
  size_t LastIndexCount() const { return m_Lent.LastIndexCount(); }

 private:
  // The sight of the camera being drawn; false where the program's constants are missing.
  bool Sight(TRingSight& sight) const;

  Ogre::SceneManager* m_Scene;
  Ogre::Entity* m_Ring;
  TRingCircles m_Circles;
  // Lends the ring's sub-mesh the part's strip while the group draws; gives it back after,
  // and when the part goes.
  CLentIndexList m_Lent;
};
