// Contrails: every emitter of a flying airplane drags a chain of points; each group draws
// the chains of all its airplanes as one dynamic mesh of camera-facing ribbons.
#include "engine/base_application.h"
#include "engine/geometry/perlin_noise.h"
#include "engine/materials/material_utilities.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/unique_names.h"
#include "scene/airplanes/plane.h"
#include "scene/airplanes/plane_group.h"
#include "scene/airplanes/plane_materials.h"
#include "sky/effects/named_constant.h"
#include "services/log/log_line.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The 16-bit indices reach 65536 vertices, two per point.
constexpr size_t kMaxTracePoints = 32768;

Ogre::Vector3 Noise(const Ogre::Vector3& p, double w) {
  return Ogre::Vector3(static_cast<float>(PerlinNoise(p.y, p.z, w)), static_cast<float>(PerlinNoise(p.x, p.z, w)),
                       static_cast<float>(PerlinNoise(p.x, p.y, w)));
}

uint8_t ColourByte(float channel) { return static_cast<uint8_t>(Ogre::Math::Clamp(channel, 0.0f, 1.0f) * 255.0f); }

}  // namespace

void CPlane::UpdateTraces(float /*e*/) {
  const float time = flightClock;
  const TTraceParams& params = group->trace;
  if (traces.empty()) {
    for (Ogre::SceneNode* emitter : emitters) {
      const Ogre::Vector3 p = emitter->_getDerivedPosition();
      const Ogre::Vector3 d = emitter->_getDerivedOrientation().zAxis();
      TTrace trace;
      for (uint32_t i = 0; i < params.Count; ++i) {
        TTracePoint point;
        point.position = p - d * params.Len * static_cast<float>(i);
        point.direction = d;
        point.noise = Noise(point.position, params.Frequency * (time + 0.033 * i)) * params.Strength;
        trace.points.push_back(point);
      }
      trace.tcBase = RandomUnit();
      trace.tcOffset = 0.0f;
      traces.push_back(std::move(trace));
    }
    return;
  }
  const Ogre::Vector3 cameraDirection = s_CameraPosition.normalisedCopy();
  for (size_t k = 0; k < emitters.size() && k < traces.size(); ++k) {
    Ogre::SceneNode* emitter = emitters[k];
    TTrace& trace = traces[k];
    if (trace.points.empty()) continue;
    TTracePoint& front = trace.points.front();
    if (trace.points.size() >= 2 && front.position.distance(std::next(trace.points.begin())->position) > params.Len) {
      front.noise = Noise(trace.points.back().position, params.Frequency * static_cast<double>(time)) * params.Strength;
      trace.points.push_front(front);
      if (trace.points.size() > params.Count + 1) trace.points.pop_back();
    }
    const Ogre::Vector3 e = emitter->_getDerivedPosition();
    TTracePoint& head = trace.points.front();
    if (referenceSpeed > 0.0f) trace.tcOffset += head.position.distance(e) * params.TCSpeed / referenceSpeed;
    head.position = e;
    head.direction = emitter->_getDerivedOrientation().zAxis();
    // The newest point follows the emitter: what it keeps is worked out again each frame.
    head.up = Ogre::Vector3::ZERO;
    head.toOlder = -1.0f;
    const float full = static_cast<float>(params.Count) * params.Len;
    float along = 0.0f;
    TTracePoint* previous = nullptr;
    for (TTracePoint& point : trace.points) {
      if (previous) {
        const float step = previous->toOlder >= 0.0f ? previous->toOlder : previous->position.distance(point.position);
        if (previous != &head) previous->toOlder = step;
        along += step;
      }
      point.t = full > 0.0f ? Ogre::Math::Clamp(along / full, 0.0f, 1.0f) : 0.0f;
      const Ogre::Vector3 up = point.up.isZeroLength() ? point.position.normalisedCopy() : point.up;
      if (&point != &head) point.up = up;
      point.alpha = PlaneAlphaFacing(up, cameraDirection, alphaParams);
      previous = &point;
    }
  }
}

void FillTraceRibbon(const TTrace& trace, const TTraceParams& params, const Ogre::Vector3& camera,
                     TTraceVertex* vertices, uint16_t* indices, size_t& v, size_t& k) {
  const auto alphaOf = [&params](const TTracePoint& point) {
    const float fade = std::sin(std::min(std::max(6.0f * point.t, 0.0f), 1.0f) * Ogre::Math::HALF_PI);
    return ColourByte((1.0f - point.t) * point.alpha * fade * params.Alpha);
  };
  // The ribbon blends by its alpha: a segment whose two ends are fully clear (behind the
  // limb, or faded out) leaves every pixel as it was. It is left out, with the points that
  // only such segments use.
  bool previousShown = false;
  uint8_t alpha = trace.points.empty() ? 0 : alphaOf(trace.points.front());
  for (auto it = trace.points.begin(); it != trace.points.end(); ++it) {
    const TTracePoint& point = *it;
    const auto next = std::next(it);
    const uint8_t nextAlpha = next != trace.points.end() ? alphaOf(*next) : 0;
    const bool nextShown = next != trace.points.end() && (alpha != 0 || nextAlpha != 0);
    if (previousShown || nextShown) {
      if (nextShown) {
        const auto g = static_cast<uint16_t>(v);
        const uint16_t six[6] = {g, static_cast<uint16_t>(g + 1), static_cast<uint16_t>(g + 3),
                                 static_cast<uint16_t>(g + 3), static_cast<uint16_t>(g + 2), g};
        std::copy(six, six + 6, indices + k);
        k += 6;
      }
      const Ogre::Vector3 side = point.direction.crossProduct(camera).normalisedCopy();
      const float u = std::pow(point.t, params.TCParam) * params.Tiles + trace.tcOffset + trace.tcBase;
      const float width = (2.0f * point.t + 0.2f) * params.BaseWidth;
      const Ogre::Vector3 offset = side * width + point.noise * point.t;
      const Ogre::Vector3 a = point.position + offset;
      const Ogre::Vector3 b = point.position - offset;
      vertices[v++] = TTraceVertex{a.x, a.y, a.z, 255, 255, 255, alpha, u, 0.0f};
      vertices[v++] = TTraceVertex{b.x, b.y, b.z, 255, 255, 255, alpha, u, 1.0f};
    }
    previousShown = nextShown;
    alpha = nextAlpha;
  }
}

void CPlaneGroup::UpdateTraces() {
  size_t n = 0;
  for (const auto& plane : airplanes) {
    for (const TTrace& trace : plane->traces) n += trace.points.size();
  }
  if (n == 0) return;
  n = std::min(n, kMaxTracePoints);
  if (tracesCapacity < n) CreateTraces(n);
  if (!tracesMesh || tracesMesh->getNumSubMeshes() == 0) return;

  Ogre::SubMesh* sub = tracesMesh->getSubMesh(0);
  const Ogre::HardwareVertexBufferSharedPtr& vertexBuffer = sub->vertexData->vertexBufferBinding->getBuffer(0);
  const Ogre::HardwareIndexBufferSharedPtr& indexBuffer = sub->indexData->indexBuffer;
  void* vertexData = nullptr;
  void* indexData = nullptr;
  try {
    vertexData = vertexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD);
    indexData = indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD);
  } catch (const Ogre::Exception&) {
  }
  if (vertexData == nullptr || indexData == nullptr) {
    if (vertexData) vertexBuffer->unlock();
    if (indexData) indexBuffer->unlock();
    LogMessage(FormatString("%s: failed to lock buffer.", __PRETTY_FUNCTION__));
    return;
  }
  auto* vertices = static_cast<TTraceVertex*>(vertexData);
  auto* indices = static_cast<uint16_t*>(indexData);
  size_t v = 0, k = 0, written = 0;
  for (const auto& plane : airplanes) {
    for (const TTrace& trace : plane->traces) {
      // Chains that would pass the mesh's capacity wait until points fall off.
      if (written + trace.points.size() > tracesCapacity) continue;
      FillTraceRibbon(trace, this->trace, CPlane::s_CameraPosition, vertices, indices, v, k);
      written += trace.points.size();
    }
  }
  vertexBuffer->unlock();
  indexBuffer->unlock();
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = v;
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = k;
}

void CPlaneGroup::CreateTraces(size_t n) {
  std::string meshName = tracesName;
  if (tracesEntity) {
    tracesEntity->detachFromParent();
    tracesEntity->_getManager()->destroyEntity(tracesEntity);
    tracesEntity = nullptr;
    Ogre::MeshManager::getSingleton().remove(tracesMesh);
    tracesMesh.reset();
  } else {
    meshName = FormatString("Traces_%s", name.c_str()) + FormatString("%i", NextUniqueNameNumber());
    tracesName = meshName;
  }
  if (!tracesMaterial && !tracesWithoutMaterial) CreateTracesMaterial(meshName);
  // Without the template material nothing could draw the ribbons; that is logged once.
  if (!tracesMaterial) {
    tracesWithoutMaterial = true;
    return;
  }

  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(meshName, "Planes");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = 2 * n;
  Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  declaration->addElement(0, 12, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);
  declaration->addElement(0, 16, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
  auto vertices = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      sizeof(TTraceVertex), 2 * n, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY, false);
  sub->vertexData->vertexBufferBinding->setBinding(0, vertices);
  const size_t indexCount = 6 * n - 6;
  sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      Ogre::HardwareIndexBuffer::IT_16BIT, std::max<size_t>(indexCount, 1), Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY,
      false);
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = indexCount;
  sub->setMaterialName(tracesMaterial->getName(), Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  mesh->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE, false);
  mesh->_setBoundingSphereRadius(100000.0f);
  mesh->load();
  tracesMesh = mesh;

  Ogre::SceneManager* scene = parentNode->getCreator();
  tracesEntity = scene->createEntity(meshName, meshName, "Planes");
  tracesEntity->setRenderQueueGroupAndPriority(renderQueue, tracesPriority);
  tracesEntity->setVisible(enabled);
  parentNode->attachObject(tracesEntity);
  tracesCapacity = n;
}

void CPlaneGroup::CreateTracesMaterial(const std::string& materialName) {
  if (!CloneMaterial("PlaneTraces", materialName, "Planes")) {
    LogMessage(FormatString("%s: No material \"PlaneTraces\"; the group %s draws no contrails.", __PRETTY_FUNCTION__,
                            name.c_str()));
    return;
  }
  tracesMaterial = FindMaterial(materialName);
  Ogre::Pass* pass = FirstPass(tracesMaterial);
  if (pass == nullptr) return;
  CSceneLoader loader;
  std::string texture;
  if (loader.LoadTexture("Planes_contrail.dds", texture)) {
    Ogre::TextureUnitState* unit =
        pass->getNumTextureUnitStates() > 0 ? pass->getTextureUnitState(0) : pass->createTextureUnitState();
    unit->setTextureName(texture);
    unit->setTextureFiltering(Ogre::TFO_TRILINEAR);
  }
  pass->setCullingMode(Ogre::CULL_NONE);
  pass->setDepthWriteEnabled(false);
  AddParameterLink("Airplane.Alpha.Min", "Airplane.Alpha.Max", "Airplane.Alpha.Scale", "Airplane.Alpha.Power",
                   [pass](float minimum, float maximum, float scale, float power) {
                     if (pass->hasVertexProgram()) {
                       SetNamedConstantIfExists(pass->getVertexProgramParameters(), "alpha_params", Ogre::Vector4(minimum, maximum, scale, power));
                     }
                   });
  AddToSceneEffects(context, tracesMaterial);
}
