// The globe itself: the continents of "Earth.SSS" with the surface look of the templates
// "EarthSurface" (and "EarthSurfaceAlt", blended, for the polar ice "Continent_Arctica"),
// their night lights, and the materials handed to the surface, lighting and scattering
// effects; the strength of the surface relief follows "Surface.BumpFactor".
#pragma once

#include "scene/layers/layer.h"
#include "sky/ocean/coast_field.h"

#include <OgreMaterial.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Ogre {
class Entity;
class Pass;
}  // namespace Ogre

class Atmosphere;
class CDaylightParts;
class CGlobeHorizon;
class CGlobeSkyMask;
class CInlandOceanMask;
class CLayeredClouds;
class CWater;

class CoreLayer : public Layer {
 public:
  explicit CoreLayer(const TContext* context);
  ~CoreLayer() override;

  void Update() override;

  const std::vector<Ogre::Entity*>& GetContinents() const { return m_Continents; }
  // The objects around the globe; null before loading.
  CWater* GetWater() const { return m_Water.get(); }
  Atmosphere* GetAtmosphere() const { return m_Atmosphere.get(); }
  CLayeredClouds* GetClouds() const { return m_Clouds.get(); }
  CLayeredClouds* GetInverseClouds() const { return m_InverseClouds.get(); }
  CGlobeHorizon* GetHorizon() const { return m_Horizon.get(); }
  // The continents' materials, each name once.
  const std::set<std::string>& GetSurfaceMaterials() const { return m_SurfaceMaterials; }

  // Writes 1 / max(bumpFactor, 0.0001) into the "bumpFactor" fragment constant of the first
  // pass of each named material that exists and declares it.
  static void ApplyBumpFactor(const std::set<std::string>& materials, float bumpFactor);

 protected:
  bool LoadImpl(WorkerThread* worker) override;

 private:
  // Gives one continent's sub-entities the surface template and hands their materials to
  // the effects, with each material's copy for the tiles beyond the night lights.
  void PrepareContinent(Ogre::Entity* continent, const std::string& nightLights);
  // The copy of the prepared surface material without the night lights, "<name>/Day"
  // (none where its program does not compile); `marking`: its pass marks for the ocean.
  void MakeDayMaterial(const Ogre::MaterialPtr& material, bool marking);
  // Hands the land's tiles and the ocean's patches, with their copies, to the daylight parts
  // (once the horizon has read their cones).
  void AddDaylightParts();
  // Binds the coast's distance field and the ground's detail (names as loaded; empty when
  // missing) to a continent's first pass and tells its program which of them it has.
  void BindGroundDetail(Ogre::Pass* pass) const;
  // From afar, where every detail value is 0, the continents and the ocean draw their
  // programs' variants without the ground's detail; up close, the programs with it. The
  // software GL runs a program's untaken branches for every fragment all the same, so the
  // detail's reads cost as much at 0 as shown. The picture is the same either way.
  void UpdateDetailPrograms();
  // The tiles and patches that need only the day or the night take the materials that draw
  // that alone, by the sun of this frame.
  void UpdateDaylightParts();

  std::unique_ptr<CWater> m_Water;
  std::unique_ptr<Atmosphere> m_Atmosphere;
  std::unique_ptr<CGlobeHorizon> m_Horizon;  // leaves the globe's hidden parts out of each frame
  std::unique_ptr<CGlobeSkyMask> m_SkyMask;  // what of the sky the globe covers
  std::unique_ptr<CInlandOceanMask> m_InlandMask;  // keeps the ocean off the inland's pixels
  std::unique_ptr<CDaylightParts> m_DaylightParts;  // the tiles and patches that need only day or night
  std::unique_ptr<CLayeredClouds> m_Clouds;         // prefix "Clouds"
  std::unique_ptr<CLayeredClouds> m_InverseClouds;  // prefix "CloudsInverse"
  std::vector<Ogre::Entity*> m_Continents;  // not owned
  std::set<std::string> m_SurfaceMaterials;
  // Each surface material with its copy without the night lights.
  std::vector<std::pair<Ogre::MaterialPtr, Ogre::MaterialPtr>> m_DayMaterials;
  TCoastField m_CoastField;
  bool m_StencilExport = false;  // the GL lets a program set the stencil's value
  std::vector<const Ogre::Pass*> m_MarkingPasses;  // the land's passes that mark for the ocean
  std::string m_WaterMask;  // the ocean's, read by the land to mark where the ocean draws nothing
  std::string m_GroundDetail[2];
  // Whether the surfaces draw the programs with the detail: unknown (-1) after a load.
  int m_DetailPrograms = -1;
  // The textures to decode to plain pixels on a software rasteriser, one a frame from the
  // third update after a load on; the updates since the load.
  std::vector<std::string> m_DecodeLater;
  int m_Updates = 0;
};
