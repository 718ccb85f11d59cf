/*
 * Checks how pack messages become Ogre meshes: vertex layouts, index width, bounds, bone weights,
 * morph keys and tangents. Messages are put together from raw bytes, handed to a CSceneLoader, and
 * the resulting hardware buffers and engine log are read back. A shared fixture owns a headless
 * engine, a scratch folder and the loader for one test and takes them down in a fixed order.
 * Single sub-meshes go through its Build helper, while entity, skinning and morph tests call the
 * loader's own methods. The layout, the cache parser and the tangent generator also have tests
 * that need no engine.
 */
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/scene_objects/skeleton.h"
#include "engine/scene_pack/tangent_cache.h"
#include "engine/scene_pack/tangent_generator.h"
#include "tests/support/scene_pack_writer.h"

#include "support/headless_engine.h"

#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreKeyFrame.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using test_support::ScenePackWriter;

// Vertex records and index lists in the pack's byte layout.
class Bytes {
 public:
  // The floats are copied as the host stores them, four bytes each, with no padding between calls.
  // Offsets in a record are therefore the plain sum of what was appended before.
  Bytes& F(std::initializer_list<float> values) {
    for (float v : values) Append(&v, 4);
    return *this;
  }
  Bytes& U8(std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) Append(&v, 1);
    return *this;
  }
  Bytes& U16(uint16_t v) { return Append(&v, 2); }
  Bytes& U32(uint32_t v) { return Append(&v, 4); }
  Bytes& Text(const std::string& s) { return Append(s.data(), s.size()); }
  // Each writer ends here and returns the object, so that a record can be written as one chain in
  // field order.
  Bytes& Append(const void* p, size_t n) {
    data_.append(static_cast<const char*>(p), n);
    return *this;
  }
  const std::string& Str() const { return data_; }
  // The pointer goes stale with the next append, which may move the string's storage, so finish
  // writing before taking it.
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(data_.data()); }
  size_t Size() const { return data_.size(); }

 private:
  std::string data_;
};

// Packs the arguments without checking them against each other, which lets tests build messages
// whose counts, lengths or indices disagree. The format must match the layout of the records
// given; nothing here derives one from the other.
ScenePack::Mesh MakeMesh(int format, int vertices, const std::string& records, const std::vector<uint32_t>& indices,
                         const std::string& material = std::string()) {
  ScenePack::Mesh mesh;
  mesh.set_vertexformat(format);
  mesh.set_numvertices(vertices);
  mesh.set_vertices(records);
  // The material field stays unset for an empty name, so such a message differs from one that
  // names a material.
  if (!material.empty()) mesh.set_materialname(material);
  Bytes index;
  for (uint32_t i : indices) {
    // The width depends on the vertex count and not on the largest index: three indices take 6
    // bytes with 3 vertices and 12 bytes with 65536.
    if (vertices > 65535) {
      index.U32(i);
    } else {
      // The cast keeps the low 16 bits. At most 65535 vertices reach this branch, so an index that
      // is in range is at most 65534 and loses nothing.
      index.U16(static_cast<uint16_t>(i));
    }
  }
  mesh.set_numindices(static_cast<int>(indices.size()));
  mesh.set_indices(index.Str());
  return mesh;
}

// A unit quad in the x-y plane facing +z, u along +x and v along +y (format 0x112).
ScenePack::Mesh Quad(const std::string& material, float normalLength = 1.0f) {
  Bytes r;
  // Zero gives records with a normal of no length, which the tangent generator has to replace.
  // Each record is 8 floats, 32 bytes: position, normal, u, v.
  const float n = normalLength;
  r.F({0, 0, 0, 0, 0, n, 0, 0});
  r.F({1, 0, 0, 0, 0, n, 1, 0});
  r.F({1, 1, 0, 0, 0, n, 1, 1});
  r.F({0, 1, 0, 0, 0, n, 0, 1});
  // The two triangles share the edge 0-2 and both run counter-clockwise seen from +z. As u follows
  // x and v follows y, the expected tangent is +x and the binormal +y at all four corners.
  return MakeMesh(0x112, 4, r.Str(), {0, 1, 2, 0, 2, 3}, material);
}

// Returns the whole buffer as one flat list, elements interleaved as they lie in memory. The
// buffer size must be a multiple of four, because the full byte size is copied into size / 4
// floats.
std::vector<float> ReadFloats(const Ogre::HardwareVertexBufferSharedPtr& buffer) {
  std::vector<float> out(buffer->getSizeInBytes() / 4);
  buffer->readData(0, buffer->getSizeInBytes(), out.data());
  return out;
}

std::vector<uint8_t> ReadBytes(const Ogre::HardwareVertexBufferSharedPtr& buffer) {
  std::vector<uint8_t> out(buffer->getSizeInBytes());
  buffer->readData(0, out.size(), out.data());
  return out;
}

// Widens 16-bit indices so that tests compare one type whatever the buffer holds. It reads from
// the start of the buffer and pays no heed to indexStart.
std::vector<uint32_t> ReadIndices(const Ogre::IndexData* data) {
  std::vector<uint32_t> out(data->indexCount);
  const Ogre::HardwareIndexBufferSharedPtr& buffer = data->indexBuffer;
  if (buffer->getType() == Ogre::HardwareIndexBuffer::IT_16BIT) {
    std::vector<uint16_t> narrow(data->indexCount);
    buffer->readData(0, narrow.size() * 2, narrow.data());
    out.assign(narrow.begin(), narrow.end());
  } else {
    buffer->readData(0, out.size() * 4, out.data());
  }
  return out;
}

class SceneMeshesTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so the texture loader is looked up
  // before anything could create it, and the engine runs before the scene manager, skeleton
  // manager and loader are made.
  SceneMeshesTest()
      : hadTextureLoader_(ManualTextureLoader::getSingletonPtr() != nullptr),
        folder_(test_support::MakeScratchFolder("scene-meshes")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_)),
        scene_(engine_->Root().createSceneManager()),
        loader_(std::make_unique<CSceneLoader>()) {
    // No such file is written to the scratch folder, so meshes that want tangents have them
    // generated unless a test points this name at a file of its own.
    loader_->TangentCacheFileName = folder_ + "/none.SSS.tbs";
  }
  ~SceneMeshesTest() override {
    // The last mesh goes while the engine, whose buffers it holds, is still there.
    mesh_.reset();
    // The meshes kept in the loader's list are released with it, so it goes before the engine. The
    // resets are written out because the lines below need the engine to be gone already, while
    // members would only be destroyed after this body.
    loader_.reset();
    skeletons_.reset();
    engine_.reset();
    // The loader makes the process-wide texture loader; later tests expect none.
    if (!hadTextureLoader_) delete ManualTextureLoader::getSingletonPtr();
    // Comes last, once the engine that was started on this folder has been shut down.
    std::filesystem::remove_all(folder_);
  }

  Ogre::MeshPtr NewMesh(const std::string& name) {
    return Ogre::MeshManager::getSingleton().createManual(name, "General");
  }

  // The mesh is loaded once its sub-mesh is made, as the loader's CreateMesh does: a manual
  // mesh that is never loaded keeps its sub-meshes when it goes.
  Ogre::SubMesh* Build(const ScenePack::Mesh& message, const std::string& name = "Obj_mesh0") {
    // Starts each build with fresh outputs, so a test may call this several times. The name given
    // is that of the sub-mesh, which the log lines and the tangent cache use; the mesh itself gets
    // a numbered name.
    blend_.clear();
    // The box starts inside out, so the first vertex replaces both ends. With all vertices at (1,
    // 2, 3) both ends finish at (1, 2, 3).
    boundsMin_ = Ogre::Vector3(1e30f, 1e30f, 1e30f);
    boundsMax_ = -boundsMin_;
    // The counter gives each mesh its own name, since Ogre does not accept the same resource name
    // twice in a group. Assigning also drops the handle to the mesh of the previous call.
    mesh_ = NewMesh("Obj_mesh" + std::to_string(++meshCount_));
    // The result is null when the message is refused; the mesh is still loaded and stays in mesh_,
    // so a test can look at what was left in it.
    Ogre::SubMesh* sub = loader_->CreateSubMesh(name, mesh_, message, boundsMin_, boundsMax_, blend_);
    mesh_->load();
    return sub;
  }

  // A newly created Ogre material already has one technique with one pass. The texture unit named
  // "Bump" sets it apart from the bare materials of other tests, whose sub-meshes are expected to
  // get no tangent buffer.
  static void MakeBumpMaterial(const std::string& name) {
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, "General");
    material->getTechnique(0)->getPass(0)->createTextureUnitState()->setName("Diffuse");
    material->getTechnique(0)->getPass(0)->createTextureUnitState()->setName("Bump");
  }

  bool LoggedPrefix(const std::string& prefix) const {
    for (const auto& line : engine_->Lines()) {
      // A line shorter than the prefix compares unequal, since compare() stops at the end of the
      // line. An empty prefix would match the first line there is.
      if (line.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

  // Decides at teardown whether the texture loader belongs to this test and has to be deleted.
  bool hadTextureLoader_;
  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  Ogre::SceneManager* scene_;
  // Declared before loader_, so it is there when the loader is made; the destructor body lets it
  // go after the loader.
  std::unique_ptr<CSkeletonManager> skeletons_ = std::make_unique<CSkeletonManager>();
  std::unique_ptr<CSceneLoader> loader_;
  Ogre::MeshPtr mesh_;
  int meshCount_ = 0;
  // Receives the weights and bone indices that CreateSubMesh takes out of the vertex records, 16
  // bytes a vertex for format 0x1118 and nothing for a format without them.
  std::vector<uint8_t> blend_;
  Ogre::Vector3 boundsMin_, boundsMax_;
};

// ---- vertex layouts and declarations --------------------------------------------------------

TEST(VertexLayout, PlacesEveryElementOfTheFormat) {
  // Offsets are in bytes from the start of a record, and -1 marks an element the format lacks. In
  // 0x1118 the position takes 12 bytes, the weights 12, the bone indices 4, the normal 12 and the
  // texture set 8, which puts the normal at 28 and the size at 48. Format 0x212 has two texture
  // sets, so 12 + 12 + 8 + 8 gives 40.
  struct TCase {
    uint32_t Format;
    int32_t Position, Normal, Diffuse, Weights, Indices, Size;
    std::vector<int32_t> TexCoords;
  } cases[] = {
      {0x152, 0, 12, 24, -1, -1, 36, {28}},
      {0x1118, 0, 28, -1, 12, 24, 48, {40}},
      {0x0182, 0, -1, -1, -1, -1, 20, {12}},
      {0x112, 0, 12, -1, -1, -1, 32, {24}},
      {0x1152, 0, 12, 24, -1, -1, 36, {28}},  // with 0x002 the 0x1000 bit adds no blend data
      {0x110C, 0, -1, -1, 12, 24, 36, {28}},
      {0x212, 0, 12, -1, -1, -1, 40, {24, 32}},
      {0x010, -1, 0, -1, -1, -1, 12, {}},
  };
  for (const auto& c : cases) {
    // The trace prints the format in decimal, so a failure in 0x152 is reported as 338.
    SCOPED_TRACE(c.Format);
    const TVertexLayout layout(c.Format);
    EXPECT_EQ(layout.Position, c.Position);
    EXPECT_EQ(layout.Normal, c.Normal);
    EXPECT_EQ(layout.Diffuse, c.Diffuse);
    EXPECT_EQ(layout.BlendWeights, c.Weights);
    EXPECT_EQ(layout.BlendIndices, c.Indices);
    EXPECT_EQ(layout.Size, c.Size);
    EXPECT_EQ(layout.TexCoords, c.TexCoords);
  }
}

// One expected vertex element. The source is left out because the declaration test expects all of
// them in source 0.
struct TElement {
  Ogre::VertexElementSemantic Semantic;
  size_t Offset;
  Ogre::VertexElementType Type;
};

// One pack record together with the declaration, buffer bytes, blend bytes and log line it should
// lead to. Record and Vertex differ where the loader reorders the colour or takes out the blend
// data.
struct TDeclarationCase {
  const char* Name;
  int Format;
  std::string Record;  // one vertex
  std::vector<TElement> Elements;
  size_t VertexSize;
  std::vector<uint8_t> Vertex;  // what the buffer holds for that vertex
  // Bytes that one vertex adds to blend_, not the total for the mesh.
  size_t BlendBytes;
  const char* Logged;  // or null
};

// GoogleTest finds this by argument type and prints the name; without it a failing case would be
// shown as a dump of the struct's bytes.
void PrintTo(const TDeclarationCase& c, std::ostream* os) { *os << c.Name; }

std::vector<uint8_t> AsBytes(const Bytes& b) { return std::vector<uint8_t>(b.Data(), b.Data() + b.Size()); }

// Runs while the parameterised tests are being registered, before any fixture exists, so it may
// only build plain data and must not touch Ogre's managers.
std::vector<TDeclarationCase> DeclarationCases() {
  std::vector<TDeclarationCase> cases;
  {
    // Position, normal, colour 0xAARRGGBB (bytes B, G, R, A), one texture set.
    Bytes record;
    // The colour 0x40102030 lies in the pack as blue 0x30, green 0x20, red 0x10, alpha 0x40.
    record.F({1, 2, 3, 0, 0, 1}).U8({0x30, 0x20, 0x10, 0x40}).F({0.25f, 0.75f});
    Bytes vertex;
    // The buffer holds red first, so the first and third colour bytes change places while green
    // and alpha stay.
    vertex.F({1, 2, 3, 0, 0, 1}).U8({0x10, 0x20, 0x30, 0x40}).F({0.25f, 0.75f});
    cases.push_back({"Format0x152", 0x152, record.Str(),
                     {{Ogre::VES_POSITION, 0, Ogre::VET_FLOAT3},
                      {Ogre::VES_NORMAL, 12, Ogre::VET_FLOAT3},
                      {Ogre::VES_DIFFUSE, 24, Ogre::VET_UBYTE4_NORM},
                      {Ogre::VES_TEXTURE_COORDINATES, 28, Ogre::VET_FLOAT2}},
                     36, AsBytes(vertex), 0, nullptr});
  }
  {
    // Blend data between the position and the normal; it gets no element.
    Bytes record;
    // These are the 48 bytes of a skinned record: position, three weights, four bone indices,
    // normal, texture coordinates.
    record.F({1, 2, 3, 0.5f, 0.3f, 0.9f}).U8({3, 7, 255, 255}).F({0, 1, 0, 0.5f, 0.5f});
    Bytes vertex;
    // With the 16 blend bytes taken out, the normal moves from offset 28 to 12, the texture
    // coordinates from 40 to 24, and the vertex shrinks from 48 to 32 bytes.
    vertex.F({1, 2, 3, 0, 1, 0, 0.5f, 0.5f});
    cases.push_back({"Format0x1118", 0x1118, record.Str(),
                     {{Ogre::VES_POSITION, 0, Ogre::VET_FLOAT3},
                      {Ogre::VES_NORMAL, 12, Ogre::VET_FLOAT3},
                      {Ogre::VES_TEXTURE_COORDINATES, 24, Ogre::VET_FLOAT2}},
                     32, AsBytes(vertex), 16, nullptr});
  }
  {
    Bytes record;
    record.F({1, 2, 3, 0.5f, 0.5f});
    // The bit 0x80 has no element here. It is reported in the log, yet the mesh is still built and
    // its record reaches the buffer unchanged.
    cases.push_back({"Format0x0182", 0x0182, record.Str(),
                     {{Ogre::VES_POSITION, 0, Ogre::VET_FLOAT3},
                      {Ogre::VES_TEXTURE_COORDINATES, 12, Ogre::VET_FLOAT2}},
                     20, AsBytes(record), 0, "Mesh Obj_mesh0 have unresolved vertex data: 0x80"});
  }
  return cases;
}

class SubMeshDeclarationTest : public SceneMeshesTest, public ::testing::WithParamInterface<TDeclarationCase> {};

TEST_P(SubMeshDeclarationTest, LaysOutSourceZeroFromThePackRecords) {
  const TDeclarationCase& c = GetParam();
  // Three copies make one triangle, and they give the check below a middle vertex with neighbours
  // on both sides.
  const std::string records = c.Record + c.Record + c.Record;
  // The material has to exist beforehand, because a sub-mesh naming an unknown one is left without
  // a material name.
  Ogre::MaterialManager::getSingleton().create("Plain", "General");
  Ogre::SubMesh* sub = Build(MakeMesh(c.Format, 3, records, {0, 1, 2}, "Plain"));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->getMaterialName(), "Plain");
  EXPECT_FALSE(sub->useSharedVertices);
  EXPECT_EQ(sub->operationType, Ogre::RenderOperation::OT_TRIANGLE_LIST);

  const Ogre::VertexDeclaration::VertexElementList& elements = sub->vertexData->vertexDeclaration->getElements();
  ASSERT_EQ(elements.size(), c.Elements.size());
  size_t i = 0;
  for (const Ogre::VertexElement& e : elements) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e.getSource(), 0);
    EXPECT_EQ(e.getSemantic(), c.Elements[i].Semantic);
    EXPECT_EQ(e.getOffset(), c.Elements[i].Offset);
    EXPECT_EQ(e.getType(), c.Elements[i].Type);
    ++i;
  }
  EXPECT_EQ(sub->vertexData->vertexDeclaration->getVertexSize(0), c.VertexSize);
  EXPECT_EQ(sub->vertexData->vertexCount, 3u);
  ASSERT_EQ(sub->vertexData->vertexBufferBinding->getBufferCount(), 1u);
  const std::vector<uint8_t> bytes = ReadBytes(sub->vertexData->vertexBufferBinding->getBuffer(0));
  ASSERT_EQ(bytes.size(), 3 * c.VertexSize);
  // Compares the middle vertex, so a wrong stride shows as well as a wrong offset. For 0x1118
  // these are bytes 32 to 63; stepping by the pack's 48 bytes would start in the wrong place.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + c.VertexSize, bytes.begin() + 2 * c.VertexSize), c.Vertex);
  EXPECT_EQ(blend_.size(), 3 * c.BlendBytes);
  EXPECT_EQ(ReadIndices(sub->indexData), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(sub->indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
  if (c.Logged) {
    EXPECT_TRUE(engine_->Logged(c.Logged));
  } else {
    EXPECT_FALSE(LoggedPrefix("Mesh Obj_mesh0 have unresolved"));
  }
  // Every vertex sits at (1, 2, 3).
  EXPECT_EQ(boundsMin_, Ogre::Vector3(1, 2, 3));
  EXPECT_EQ(boundsMax_, Ogre::Vector3(1, 2, 3));
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Formats, SubMeshDeclarationTest, ::testing::ValuesIn(DeclarationCases()),
                         [](const ::testing::TestParamInfo<TDeclarationCase>& info) { return info.param.Name; });

TEST_F(SceneMeshesTest, IndicesAreWideOnlyAboveSixtyFiveThousandFiveHundredThirtyFiveVertices) {
  // These are the two sides of the limit. With 65536 vertices the last index is 65535, which would
  // still fit in 16 bits, but the width is chosen by the vertex count.
  for (int count : {65535, 65536}) {
    SCOPED_TRACE(count);
    // Format 0x002 is a bare position of 12 bytes, so zero bytes put all vertices at the origin
    // and only the count matters.
    std::string records(static_cast<size_t>(count) * 12, '\0');
    Ogre::SubMesh* sub = Build(MakeMesh(0x002, count, records, {0, 1, static_cast<uint32_t>(count - 1)}));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->indexData->indexBuffer->getType(),
              count > 65535 ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT);
    EXPECT_EQ(ReadIndices(sub->indexData), (std::vector<uint32_t>{0, 1, static_cast<uint32_t>(count - 1)}));
  }
}

TEST_F(SceneMeshesTest, BadMeshDataIsLoggedAndSkipped) {
  // Three whole records of format 0x112, 96 bytes. Cutting one byte off gives the 95 that the
  // third case reports.
  const std::string three(3 * 32, '\0');
  // Each case breaks one condition. Empty lists are skipped in silence, the others with a line
  // giving the numbers: index 3 is the first one too many for 3 vertices, and the 20-byte records
  // of 0x110 have the right length but no position.
  struct TCase {
    const char* Name;
    ScenePack::Mesh Message;
    const char* Logged;  // null: skipped without a line
  } cases[] = {
      {"no vertices", MakeMesh(0x112, 0, "", {0, 1, 2}), nullptr},
      {"no indices", MakeMesh(0x112, 3, three, {}), nullptr},
      {"short vertices", MakeMesh(0x112, 3, three.substr(0, 3 * 32 - 1), {0, 1, 2}),
       "Mesh Obj_mesh0 skipped: 95 bytes of vertex data do not hold 3 vertices of 32 bytes."},
      {"index past the vertices", MakeMesh(0x112, 3, three, {0, 1, 3}),
       "Mesh Obj_mesh0 skipped: index 3 points past its 3 vertices."},
      {"no position", MakeMesh(0x110, 3, std::string(3 * 20, '\0'), {0, 1, 2}),
       "Mesh Obj_mesh0 skipped: vertex format 0x110 has no position."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // All cases use the same sub-mesh name, so a line from an earlier case would otherwise upset
    // the check that nothing was logged.
    engine_->ClearLog();
    EXPECT_EQ(Build(c.Message), nullptr);
    // A refused message must not leave a half-built sub-mesh in the mesh.
    EXPECT_EQ(mesh_->getNumSubMeshes(), 0u);
    if (c.Logged) {
      EXPECT_TRUE(engine_->Logged(c.Logged)) << engine_->Lines().size();
    } else {
      EXPECT_FALSE(LoggedPrefix("Mesh Obj_mesh0"));
    }
  }
  // Fewer index bytes than numIndices promises.
  ScenePack::Mesh shortIndices = MakeMesh(0x112, 3, three, {0, 1, 2});
  // Only the promised count goes up. Three 16-bit indices are 6 bytes, while four would need 8.
  shortIndices.set_numindices(4);
  EXPECT_EQ(Build(shortIndices), nullptr);
  EXPECT_TRUE(engine_->Logged("Mesh Obj_mesh0 skipped: 6 bytes of index data do not hold 4 indices."));
}

// ---- entities, meshes and bounds ------------------------------------------------------------

TEST_F(SceneMeshesTest, EntityGetsItsMeshSubMeshesBoundsAndRenderQueue) {
  ScenePackWriter w;
  ScenePack::GeomObject& object = w.AddGeomObject("Tree01");
  // The corners (-1, 0, 0), (1, 0, 0) and (0, 4, 2) span a box of size (2, 4, 2), from which the
  // bounds and the radius below follow. The two copies differ in material only and do not widen
  // it.
  ScenePack::Mesh& first = ScenePackWriter::AddMesh(object, 0, "Bark", 0x002, 3, {-1, 0, 0, 1, 0, 0, 0, 4, 2}, {0, 1, 2});
  *object.mutable_meshframe(0)->add_mesh() = first;
  object.mutable_meshframe(0)->mutable_mesh(1)->set_materialname("Leaves");
  *object.mutable_meshframe(0)->add_mesh() = first;
  object.mutable_meshframe(0)->mutable_mesh(2)->set_materialname("NoSuchMaterial");
  // Both must be there before the entity is made, as the loader looks the names up while building;
  // the third name is left without a material on purpose.
  Ogre::MaterialManager::getSingleton().create("Bark", "General");
  Ogre::MaterialManager::getSingleton().create("Leaves", "General");

  Ogre::SceneNode* node = scene_->getRootSceneNode()->createChildSceneNode("Tree01");
  loader_->CreateEntity(scene_, node, object);

  ASSERT_TRUE(scene_->hasEntity("Tree01"));
  Ogre::Entity* entity = scene_->getEntity("Tree01");
  EXPECT_EQ(entity->getParentSceneNode(), node);
  // One below 50, the main queue that Ogre gives entities by default, so these are drawn before
  // objects left in that queue.
  EXPECT_EQ(entity->getRenderQueueGroup(), 49);
  ASSERT_EQ(loader_->Meshes.size(), 1u);
  const Ogre::MeshPtr& mesh = loader_->Meshes.front();
  EXPECT_EQ(mesh->getName(), "Tree01_mesh");
  EXPECT_EQ(mesh->getGroup(), "General");
  EXPECT_EQ(entity->getMesh(), mesh);
  // One sub-mesh for each mesh message, in message order. Their names end in that position, from
  // _mesh0 to _mesh2.
  ASSERT_EQ(mesh->getNumSubMeshes(), 3u);
  EXPECT_EQ(mesh->getSubMesh(0)->getMaterialName(), "Bark");
  EXPECT_EQ(mesh->getSubMesh(1)->getMaterialName(), "Leaves");
  // A material that does not exist leaves the sub-mesh without one.
  EXPECT_EQ(mesh->getSubMesh(2)->getMaterialName(), "");
  EXPECT_EQ(mesh->getSubMeshNameMap().count("Tree01_mesh0"), 1u);
  EXPECT_EQ(mesh->getSubMeshNameMap().count("Tree01_mesh2"), 1u);
  EXPECT_TRUE(mesh->isLoaded());

  // Ogre widens the box on each side by this share of its size. With a factor of 0.01, x would run
  // from -1.02 to 1.02.
  const float pad = Ogre::MeshManager::getSingleton().getBoundsPaddingFactor();
  const Ogre::Vector3 size(2, 4, 2);
  EXPECT_TRUE(mesh->getBounds().getMinimum().positionEquals(Ogre::Vector3(-1, 0, 0) - size * pad, 1e-5f));
  EXPECT_TRUE(mesh->getBounds().getMaximum().positionEquals(Ogre::Vector3(1, 4, 2) + size * pad, 1e-5f));
  // The radius is half the diagonal of the box before padding: sqrt(4 + 16 + 4) / 2, about 2.45.
  EXPECT_FLOAT_EQ(mesh->getBoundingSphereRadius(), size.length() / 2);
}

TEST_F(SceneMeshesTest, DuplicateEntityIsWarnedAndBuildsNothing) {
  ScenePackWriter w;
  ScenePack::GeomObject& object = w.AddGeomObject("Rock");
  ScenePackWriter::AddMesh(object, 0, "", 0x002, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  Ogre::SceneNode* node = scene_->getRootSceneNode()->createChildSceneNode("Rock");
  loader_->CreateEntity(scene_, node, object);
  // Cleared so that the warning can only come from the second call.
  engine_->ClearLog();
  loader_->CreateEntity(scene_, node, object);
  EXPECT_TRUE(engine_->Logged("WARNING: Duplicate entity 'Rock'."));
  // The second call has to stop before it makes a mesh, or a spare one would pile up in the list
  // without an entity to use it.
  EXPECT_EQ(loader_->Meshes.size(), 1u);
  EXPECT_EQ(node->numAttachedObjects(), 1u);

  // An object without mesh frames is a node only.
  ScenePack::GeomObject& bare = w.AddGeomObject("Bare");
  // The same node can be passed again because nothing gets attached to it; the entity name comes
  // from the object, not from the node.
  loader_->CreateEntity(scene_, node, bare);
  EXPECT_FALSE(scene_->hasEntity("Bare"));
  EXPECT_EQ(loader_->Meshes.size(), 1u);
}

TEST_F(SceneMeshesTest, FrameWithoutMeshesGivesAZeroBox) {
  ScenePack::MeshFrame frame;
  Ogre::MeshPtr mesh;
  // No vertex ever sets a bound here, so the box cannot come from data and has to end up as zero.
  loader_->CreateMesh(mesh, scene_, "Empty_mesh", frame);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->getNumSubMeshes(), 0u);
  EXPECT_EQ(mesh->getBounds().getMinimum(), Ogre::Vector3::ZERO);
  EXPECT_EQ(mesh->getBounds().getMaximum(), Ogre::Vector3::ZERO);
  EXPECT_EQ(mesh->getBoundingSphereRadius(), 0.0f);
}

// ---- skinning -------------------------------------------------------------------------------

class SkinnedMeshTest : public SceneMeshesTest {
 protected:
  // The object "Dog" with bone nodes B0..B7 under it, and a 0x1118 mesh whose vertices
  // carry the given weights and bone indices.
  ScenePack::GeomObject Dog(const std::vector<std::pair<std::array<float, 3>, std::array<uint8_t, 4>>>& vertices) {
    // The bone nodes have to be in the scene before the mesh is built, under the names the bones
    // carry. A test can call this once only, because the scene manager refuses a second node of
    // the same name.
    Ogre::SceneNode* dog = scene_->getRootSceneNode()->createChildSceneNode("Dog");
    for (int i = 0; i < 8; ++i) dog->createChildSceneNode("B" + std::to_string(i));
    Bytes records;
    for (const auto& v : vertices) {
      // Only three weights are stored for four bone indices. The fourth is what remains to 1, so
      // 0.5, 0.3 and 0.9 imply -0.7.
      records.F({0, 0, 0, v.first[0], v.first[1], v.first[2]});
      records.U8({v.second[0], v.second[1], v.second[2], v.second[3]});
      records.F({0, 0, 1, 0, 0});
    }
    // The one triangle uses vertices 0 to 2, so the caller must pass at least three.
    const std::vector<uint32_t> indices = {0, 1, 2};
    ScenePack::GeomObject object;
    object.mutable_object()->set_name("Dog");
    ScenePack::MeshFrame* frame = object.add_meshframe();
    *frame->add_mesh() = MakeMesh(0x1118, static_cast<int>(vertices.size()), records.Str(), indices);
    // All eight bones are listed whatever the vertices use, and bone i has the name of node i, so
    // a bone index can be read straight off a node name.
    for (int i = 0; i < 8; ++i) {
      ScenePack::Bone* bone = frame->mutable_mesh(0)->add_bone();
      bone->set_name("B" + std::to_string(i));
      bone->set_index(i);
    }
    return object;
  }

  // The bones that move a vertex, as the mesh compiled them into its blend indices and
  // weights (slot order; slots of weight 0 are left out).
  std::vector<Ogre::VertexBoneAssignment> Assignments(const Ogre::SubMesh* sub, unsigned vertex) {
    std::vector<Ogre::VertexBoneAssignment> out;
    const Ogre::VertexData* data = sub->vertexData;
    const Ogre::VertexElement* indices = data->vertexDeclaration->findElementBySemantic(Ogre::VES_BLEND_INDICES);
    const Ogre::VertexElement* weights = data->vertexDeclaration->findElementBySemantic(Ogre::VES_BLEND_WEIGHTS);
    // An empty result stands for a mesh without compiled blend data or a vertex out of range.
    // Callers therefore check the size before they index into it.
    if (!indices || !weights || vertex >= data->vertexCount) return out;
    const Ogre::HardwareVertexBufferSharedPtr& buffer = data->vertexBufferBinding->getBuffer(indices->getSource());
    // One record is used for both elements below, which only works if they share a buffer.
    EXPECT_EQ(weights->getSource(), indices->getSource());
    std::vector<uint8_t> bytes(buffer->getSizeInBytes());
    buffer->readData(0, bytes.size(), bytes.data());
    const uint8_t* record = bytes.data() + (data->vertexStart + vertex) * buffer->getVertexSize();
    // The weight type gives the number of slots, for example two for VET_FLOAT2. The four index
    // bytes are there regardless, so they cannot serve as the count.
    const unsigned short slots = Ogre::VertexElement::getTypeCount(weights->getType());
    for (unsigned short slot = 0; slot < slots; ++slot) {
      float weight = 0.0f;
      // Copied byte by byte because the record lies in a byte vector and need not be aligned for a
      // float.
      std::memcpy(&weight, record + weights->getOffset() + slot * sizeof(float), sizeof(float));
      // Unused slots have weight 0. A negative weight is real and is kept.
      if (weight == 0.0f) continue;
      // The stored byte is a place in the sub-mesh's list of bones in use, not a bone number. If
      // that list is {1, 2, 3, 4}, a stored 3 means bone 4.
      const uint8_t blendIndex = record[indices->getOffset() + slot];
      EXPECT_LT(blendIndex, sub->blendIndexToBoneIndexMap.size());
      // The check above reports a bad index but lets the test go on, so the lookup has to be
      // skipped here.
      if (blendIndex >= sub->blendIndexToBoneIndexMap.size()) continue;
      out.push_back(Ogre::VertexBoneAssignment{vertex, sub->blendIndexToBoneIndexMap[blendIndex], weight});
    }
    return out;
  }
};

TEST_F(SkinnedMeshTest, BonesAreRegisteredAndWeightsNormalisedOverTheBonesInUse) {
  ScenePack::GeomObject object =
      Dog({{{0.5f, 0.3f, 0.9f}, {3, 7, 255, 255}}, {{0.5f, 0.3f, 0.9f}, {1, 2, 4, 5}}, {{1, 0, 0}, {6, 255, 255, 255}}});
  Ogre::MeshPtr mesh;
  loader_->CreateMesh(mesh, scene_, "Dog_mesh", object.meshframe(0));

  // The skeleton is filed under the name of the mesh, which is why the lookup uses it and not the
  // object's name.
  CSkeleton* skeleton = skeletons_->FindSkeleton("Dog_mesh");
  ASSERT_NE(skeleton, nullptr);
  // Counts the bones of the message only. The Ogre skeleton also has a "Root_bone", which makes
  // nine handles.
  ASSERT_EQ(skeleton->Bones.size(), 8u);
  EXPECT_EQ(skeleton->Bones[7].Name, "B7");
  ASSERT_TRUE(skeleton->Skeleton);
  EXPECT_TRUE(mesh->hasSkeleton());
  EXPECT_EQ(mesh->getSkeleton(), skeleton->Skeleton);

  const Ogre::SubMesh* sub = mesh->getSubMesh(0);
  struct TExpected {
    unsigned short Bone;
    float Weight;
  };
  // The weights in use are divided by their sum S: 0.5 / 0.8 = 0.625 and 0.3 / 0.8 = 0.375. In the
  // second vertex S is 0.5 + 0.3 + 0.9 - 0.7 = 1, so the weights stay as they are, the negative
  // one included.
  const std::vector<std::vector<TExpected>> expected = {
      // w3 = 1 - 0.8 = 0.2 belongs to bone 255 and is dropped: S = 0.8.
      {{3, 0.625f}, {7, 0.375f}},
      // All four bones: w3 = 1 - 1.7 = -0.7, S = 1.
      {{1, 0.5f}, {2, 0.3f}, {4, 0.9f}, {5, -0.7f}},
      {{6, 1.0f}},
  };
  // Once compiled into the vertices the assignment lists are let go.
  EXPECT_TRUE(sub->getBoneAssignments().empty());
  for (unsigned v = 0; v < expected.size(); ++v) {
    SCOPED_TRACE(v);
    const auto got = Assignments(sub, v);
    ASSERT_EQ(got.size(), expected[v].size());
    for (size_t slot = 0; slot < got.size(); ++slot) {
      EXPECT_EQ(got[slot].vertexIndex, v);
      EXPECT_EQ(got[slot].boneIndex, expected[v][slot].Bone);
      // The remainder and the division are done in floats, so 1 - 1.7 is only close to -0.7 and a
      // small tolerance is needed.
      EXPECT_NEAR(got[slot].weight, expected[v][slot].Weight, 1e-6f);
    }
  }
}

TEST_F(SkinnedMeshTest, WeightsThatAddUpToNothingAreSharedEvenlyNeverNaN) {
  // Bones 3 and 7 with weights 0.4 and -0.4: S = 0.
  ScenePack::GeomObject object = Dog({{{0.4f, -0.4f, 0.0f}, {3, 7, 255, 255}},
                                      {{0, 0, 0}, {255, 255, 255, 255}},
                                      {{0, 0, 0}, {2, 255, 255, 255}}});
  Ogre::MeshPtr mesh;
  loader_->CreateMesh(mesh, scene_, "Dog_mesh", object.meshframe(0));
  const Ogre::SubMesh* sub = mesh->getSubMesh(0);
  // The remainder of 1 belongs to bone 255 and is dropped, which leaves 0.4 - 0.4 = 0 to divide
  // by. Two bones are in use, so each gets 1 / 2.
  auto v0 = Assignments(sub, 0);
  ASSERT_EQ(v0.size(), 2u);
  EXPECT_EQ(v0[0].boneIndex, 3);
  EXPECT_FLOAT_EQ(v0[0].weight, 0.5f);
  EXPECT_EQ(v0[1].boneIndex, 7);
  EXPECT_FLOAT_EQ(v0[1].weight, 0.5f);
  // No bone at all: bone 0 carries the vertex.
  auto v1 = Assignments(sub, 1);
  ASSERT_EQ(v1.size(), 1u);
  EXPECT_EQ(v1[0].boneIndex, 0);
  EXPECT_FLOAT_EQ(v1[0].weight, 1.0f);
  // Bone 2 has weight 0 and the whole remainder goes to index 255. Dividing would be 0 / 0; as the
  // only bone in use it gets the full weight instead.
  auto v2 = Assignments(sub, 2);
  ASSERT_EQ(v2.size(), 1u);
  EXPECT_EQ(v2[0].boneIndex, 2);
  EXPECT_FLOAT_EQ(v2[0].weight, 1.0f);
  for (unsigned v = 0; v < 3; ++v) {
    for (const auto& a : Assignments(sub, v)) EXPECT_FALSE(std::isnan(a.weight)) << v;
  }
  // The entity compiles the assignments into blend weights without NaN.
  Ogre::Entity* entity = scene_->createEntity("DogEntity", mesh);
  scene_->getSceneNode("Dog")->attachObject(entity);
  for (unsigned v = 0; v < 3; ++v) {
    for (const auto& a : Assignments(sub, v)) EXPECT_FALSE(std::isnan(a.weight)) << v;
  }
}

TEST_F(SkinnedMeshTest, AssignmentListsGoOnceCompiledIntoTheVertices) {
  ScenePack::GeomObject object = Dog({{{0.5f, 0.5f, 0}, {1, 4, 255, 255}},
                                      {{1, 0, 0}, {2, 255, 255, 255}},
                                      {{1, 0, 0}, {3, 255, 255, 255}}});
  Ogre::MeshPtr mesh;
  loader_->CreateMesh(mesh, scene_, "Dog_mesh", object.meshframe(0));
  const Ogre::SubMesh* sub = mesh->getSubMesh(0);
  // Ogre keeps assignments on the sub-mesh for its own vertices and on the mesh for shared ones,
  // so both lists are checked.
  EXPECT_TRUE(sub->getBoneAssignments().empty());
  EXPECT_TRUE(mesh->getBoneAssignments().empty());
  const Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  const Ogre::VertexElement* weights = declaration->findElementBySemantic(Ogre::VES_BLEND_WEIGHTS);
  ASSERT_NE(weights, nullptr);
  ASSERT_NE(declaration->findElementBySemantic(Ogre::VES_BLEND_INDICES), nullptr);
  // Two bones at most per vertex: two slots.
  EXPECT_EQ(weights->getType(), Ogre::VET_FLOAT2);

  // An entity compiles nothing more and keeps the bones of every vertex.
  Ogre::Entity* entity = scene_->createEntity("DogEntity", mesh);
  scene_->getSceneNode("Dog")->attachObject(entity);
  EXPECT_EQ(sub->vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_BLEND_WEIGHTS)->getType(),
            Ogre::VET_FLOAT2);
  const auto first = Assignments(sub, 0);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].boneIndex, 1);
  EXPECT_FLOAT_EQ(first[0].weight, 0.5f);
  EXPECT_EQ(first[1].boneIndex, 4);
  EXPECT_FLOAT_EQ(first[1].weight, 0.5f);
  // Vertices 1 and 2 hang on bones 2 and 3, hence v + 1. Their second slot has weight 0 and does
  // not show up in the result.
  for (unsigned v = 1; v < 3; ++v) {
    const auto got = Assignments(sub, v);
    ASSERT_EQ(got.size(), 1u) << v;
    EXPECT_EQ(got[0].boneIndex, v + 1);
    EXPECT_FLOAT_EQ(got[0].weight, 1.0f);
  }
  // The text is searched for anywhere in a line, because the mesh name may stand in front of it.
  for (const auto& line : engine_->Lines()) {
    EXPECT_EQ(line.find("includes vertices without bone assignments"), std::string::npos) << line;
  }
}

TEST_F(SkinnedMeshTest, BoneIndicesOutsideTheSkeletonAreDropped) {
  // The skeleton has 8 named bones plus "Root_bone": handle 200 is not in it.
  ScenePack::GeomObject object = Dog({{{0.5f, 0.5f, 0}, {2, 200, 255, 255}}, {{1, 0, 0}, {1, 255, 255, 255}},
                                      {{1, 0, 0}, {1, 255, 255, 255}}});
  Ogre::MeshPtr mesh;
  loader_->CreateMesh(mesh, scene_, "Dog_mesh", object.meshframe(0));
  // The 0.5 of handle 200 is left out of the sum too, so bone 2 ends with 0.5 / 0.5 = 1 and the
  // vertex still follows the skeleton fully.
  auto v0 = Assignments(mesh->getSubMesh(0), 0);
  ASSERT_EQ(v0.size(), 1u);
  EXPECT_EQ(v0[0].boneIndex, 2);
  EXPECT_FLOAT_EQ(v0[0].weight, 1.0f);
  EXPECT_TRUE(LoggedPrefix("Mesh Dog_mesh0: bone indices beyond its skeleton of 9 bones are ignored."));
}

TEST_F(SkinnedMeshTest, EntityNameGoesOnTheNodesOfItsBones) {
  ScenePack::GeomObject object = Dog({{{1, 0, 0}, {0, 255, 255, 255}}, {{1, 0, 0}, {1, 255, 255, 255}},
                                      {{1, 0, 0}, {2, 255, 255, 255}}});
  // No bone has this node's name, so it shows that only bone nodes are marked and not all children
  // of the scene.
  Ogre::SceneNode* unrelated = scene_->getRootSceneNode()->createChildSceneNode("Unrelated");
  loader_->CreateEntity(scene_, scene_->getSceneNode("Dog"), object);
  ASSERT_TRUE(scene_->getEntity("Dog")->hasSkeleton());
  // The vertices use bones 0, 1 and 2 only, but all eight nodes must carry the name: the bone list
  // decides, not the weights.
  for (int i = 0; i < 8; ++i) {
    const Ogre::Any& value = scene_->getSceneNode("B" + std::to_string(i))->getUserObjectBindings().getUserAny("EntityName");
    ASSERT_TRUE(value.has_value()) << i;
    // any_cast wants the exact stored type, so the loader has to store a std::string and not a
    // character pointer.
    EXPECT_EQ(Ogre::any_cast<std::string>(value), "Dog");
  }
  EXPECT_FALSE(unrelated->getUserObjectBindings().getUserAny("EntityName").has_value());
}

// ---- morph animation ------------------------------------------------------------------------

TEST_F(SceneMeshesTest, MeshFramesBecomeMorphKeys) {
  ScenePackWriter w;
  ScenePack::GeomObject& object = w.AddGeomObject("Flag");
  // Frame k moves every vertex up by k; normals turn from +z to +x.
  for (int k = 0; k < 3; ++k) {
    const float y = static_cast<float>(k);
    const float nx = k ? 1.0f : 0.0f, nz = k ? 0.0f : 1.0f;
    // Frame times are in milliseconds: 0, 500 and 1000 become 0, 0.5 and 1 second. The corners are
    // (0, y), (1, y) and (0, y + 1), and their texture coordinates are the same in each frame.
    ScenePackWriter::AddMesh(object, 500 * k, "Cloth", 0x112, 3,
                             {0, y, 0, nx, 0, nz, 0, 0, 1, y, 0, nx, 0, nz, 1, 0, 0, y + 1, 0, nx, 0, nz, 0, 1},
                             {0, 1, 2});
  }
  Ogre::SceneNode* node = scene_->getRootSceneNode()->createChildSceneNode("Flag");
  loader_->CreateEntity(scene_, node, object);

  ASSERT_EQ(loader_->Meshes.size(), 1u);
  const Ogre::MeshPtr& mesh = loader_->Meshes.front();
  ASSERT_EQ(mesh->getNumSubMeshes(), 1u);
  const Ogre::SubMesh* sub = mesh->getSubMesh(0);
  // Source 0 position and normal, source 1 the texture coordinates.
  const Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  // Position and normal change from frame to frame and fill a key's buffer; the texture
  // coordinates do not, so they get a source of their own and are stored once.
  EXPECT_EQ(declaration->getVertexSize(0), 24u);
  EXPECT_EQ(declaration->getVertexSize(1), 8u);
  EXPECT_EQ(ReadFloats(sub->vertexData->vertexBufferBinding->getBuffer(1)), (std::vector<float>{0, 0, 1, 0, 0, 1}));

  ASSERT_TRUE(mesh->hasAnimation("Animation"));
  Ogre::Animation* animation = mesh->getAnimation("Animation");
  EXPECT_FLOAT_EQ(animation->getLength(), 1.0f);
  ASSERT_EQ(animation->getNumVertexTracks(), 1u);
  // Ogre numbers vertex tracks from 1 for the sub-meshes and keeps 0 for shared geometry, so
  // sub-mesh 0 has track 1.
  ASSERT_TRUE(animation->hasVertexTrack(1));
  Ogre::VertexAnimationTrack* track = animation->getVertexTrack(1);
  EXPECT_EQ(track->getAnimationType(), Ogre::VAT_MORPH);
  EXPECT_EQ(track->getAssociatedVertexData(), sub->vertexData);
  // Three frames make two keys, because the first frame is the mesh itself. Key 0 is therefore
  // frame 1, at 0.5 seconds.
  ASSERT_EQ(track->getNumKeyFrames(), 2u);
  EXPECT_FLOAT_EQ(track->getKeyFrame(0)->getTime(), 0.5f);
  EXPECT_FLOAT_EQ(track->getKeyFrame(1)->getTime(), 1.0f);
  const auto* key = static_cast<Ogre::VertexMorphKeyFrame*>(track->getKeyFrame(1));
  // Frame 2 has y = 2 and normals along +x, six floats a vertex without the texture coordinates.
  EXPECT_EQ(ReadFloats(key->getVertexBuffer()),
            (std::vector<float>{0, 2, 0, 1, 0, 0, 1, 2, 0, 1, 0, 0, 0, 3, 0, 1, 0, 0}));
  // Bounds come from the first frame.
  EXPECT_FLOAT_EQ(mesh->getBoundingSphereRadius(), std::sqrt(2.0f) / 2);
}

TEST_F(SceneMeshesTest, MorphFrameWithOtherVertexCountsNeverWritesPastTheKey) {
  ScenePackWriter w;
  ScenePack::GeomObject& object = w.AddGeomObject("Blob");
  // Format 0x012 is position and normal, 24 bytes, so a key for these three vertices is 72 bytes
  // long.
  ScenePackWriter::AddMesh(object, 0, "", 0x012, 3, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1}, {0, 1, 2});
  // Five vertices where the first frame has three.
  std::vector<float> more;
  // The z value numbers the vertices, which shows that the first three are taken and the last two
  // left out.
  for (int v = 0; v < 5; ++v) more.insert(more.end(), {9, 9, static_cast<float>(v), 1, 0, 0});
  ScenePackWriter::AddMesh(object, 400, "", 0x012, 5, more, {0, 1, 2});
  // One vertex where the first frame has three: the others keep their first-frame place.
  ScenePackWriter::AddMesh(object, 800, "", 0x012, 1, {7, 7, 7, 0, 1, 0}, {0, 0, 0});
  Ogre::MeshPtr mesh;
  loader_->CreateMorphMesh(mesh, "Blob_mesh", object);
  Ogre::VertexAnimationTrack* track = mesh->getAnimation("Animation")->getVertexTrack(1);
  ASSERT_EQ(track->getNumKeyFrames(), 2u);
  const auto* longer = static_cast<Ogre::VertexMorphKeyFrame*>(track->getKeyFrame(0));
  // The key keeps the size of the first frame: the 120 bytes of five vertices must not all go into
  // its 72.
  EXPECT_EQ(longer->getVertexBuffer()->getNumVertices(), 3u);
  EXPECT_EQ(ReadFloats(longer->getVertexBuffer()),
            (std::vector<float>{9, 9, 0, 1, 0, 0, 9, 9, 1, 1, 0, 0, 9, 9, 2, 1, 0, 0}));
  const auto* shorter = static_cast<Ogre::VertexMorphKeyFrame*>(track->getKeyFrame(1));
  // Vertex 0 is replaced by the frame's only record. Vertices 1 and 2 keep position and normal
  // from the first frame instead of holding unset memory.
  EXPECT_EQ(ReadFloats(shorter->getVertexBuffer()),
            (std::vector<float>{7, 7, 7, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1}));
}

// A frame takes a few bytes in the pack and a whole copy of the vertices in the engine: a
// pack whose frames would take more than the limit is refused before any is made.
TEST_F(SceneMeshesTest, MorphFramesBeyondTheMemoryLimitAreRefused) {
  ScenePackWriter w;
  ScenePack::GeomObject& object = w.AddGeomObject("Swarm");
  std::vector<float> vertices;
  // Six floats a vertex make 24 bytes, 24000 for the thousand.
  for (int v = 0; v < 1000; ++v) vertices.insert(vertices.end(), {static_cast<float>(v), 0, 0, 0, 0, 1});
  ScenePackWriter::AddMesh(object, 0, "", 0x012, 1000, vertices, {0, 1, 2});
  // 24 000 bytes a frame: 11 185 frames pass 256 MiB, 11 184 would not.
  for (int f = 1; f <= 11185; ++f) object.add_meshframe()->set_time(f);
  Ogre::MeshPtr mesh;
  try {
    // The added frames carry a time and no vertices, so their number alone decides. 11185 * 24000
    // = 268 440 000 bytes is just over the limit of 268 435 456, and one frame fewer gives 268 416
    // 000.
    loader_->CreateMorphMesh(mesh, "Swarm_mesh", object);
    // Reached only when nothing was thrown; an exception of another type passes the handler and
    // fails the test as well.
    ADD_FAILURE() << "no error";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(),
                 "the morph animation of Swarm_mesh would take 11185 frames of 24000 bytes each, more than 256 MiB");
  }
}

// ---- the tangent cache ----------------------------------------------------------------------

// One cache entry: name, padding, and the four arrays.
void AddEntry(Bytes& file, const std::string& name, const std::string& vertexBytes,
              const std::vector<uint16_t>& indices, const std::vector<float>& tangents,
              const std::vector<float>& binormals) {
  file.U32(static_cast<uint32_t>(name.size())).Text(name);
  // The outer remainder turns a padding of 4 into 0 for lengths that already are multiples of
  // four; 3 bytes get 1 and 10 bytes get 2. The filler is not zero, so a reader that fails to skip
  // it takes it for part of the next count.
  for (size_t pad = (4 - name.size() % 4) % 4; pad; --pad) file.U8({0xEE});
  file.U32(static_cast<uint32_t>(vertexBytes.size())).Text(vertexBytes);
  // The counts use different units: vertex data in bytes, indices in entries, tangents and
  // binormals in vectors of three floats. No padding follows the indices, so an odd number of them
  // leaves the next count off a four-byte boundary.
  file.U32(static_cast<uint32_t>(indices.size()));
  for (uint16_t i : indices) file.U16(i);
  file.U32(static_cast<uint32_t>(tangents.size() / 3));
  for (float t : tangents) file.F({t});
  file.U32(static_cast<uint32_t>(binormals.size() / 3));
  for (float b : binormals) file.F({b});
}

TEST(TangentCache, ReadsPaddedNamesAndLaterEntriesReplaceEarlierOnes) {
  Bytes file;
  // This word belongs to no entry. Other tests write 0 here, so the reader must not depend on its
  // value.
  file.U32(0xDEADBEEF);
  // "Quad_mesh0" has 10 bytes: 2 bytes of padding follow it.
  AddEntry(file, "Quad_mesh0", "abcd", {0, 1, 2}, {1, 0, 0}, {0, 1, 0});
  ASSERT_EQ(file.Size(), 4 + 4 + 12 + 4 + 4 + 4 + 6 + 4 + 12 + 4 + 12u);
  // Three bytes of name take one byte of padding, and the empty vector lists are written as counts
  // of 0, which is a valid entry.
  AddEntry(file, "Odd", "xy", {5}, {}, {});
  AddEntry(file, "Quad_mesh0", "efgh", {2, 1, 0}, {0, 0, 1}, {1, 0, 0});

  std::map<std::string, TTangentData> cache;
  // The return value counts the entries read, three, while the map ends with two because one name
  // occurs twice.
  EXPECT_EQ(ParseTangentCache(file.Data(), file.Size(), cache), 3u);
  ASSERT_EQ(cache.size(), 2u);
  const TTangentData& quad = cache["Quad_mesh0"];
  EXPECT_EQ(std::string(quad.VertexBytes.begin(), quad.VertexBytes.end()), "efgh");
  EXPECT_EQ(quad.Indices, (std::vector<uint16_t>{2, 1, 0}));
  EXPECT_EQ(quad.Tangents, (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(quad.Binormals, (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(cache["Odd"].Indices, (std::vector<uint16_t>{5}));
  EXPECT_TRUE(cache["Odd"].Tangents.empty());
}

TEST(TangentCache, EveryTruncationStopsReadingAndKeepsTheWholeEntries) {
  Bytes file;
  file.U32(0);
  AddEntry(file, "First", "0123456789ab", {0, 1, 2}, {1, 0, 0, 1, 0, 0}, {0, 1, 0, 0, 1, 0});
  const size_t firstEnd = file.Size();
  AddEntry(file, "Second", "0123", {0}, {1, 0, 0}, {0, 1, 0});
  // Starts one byte after the first entry, since a file cut exactly at its end would be complete.
  // From there each cut falls inside the second entry.
  for (size_t size = firstEnd + 1; size < file.Size(); ++size) {
    SCOPED_TRACE(size);
    // A copy of exactly `size` bytes, so that reading past it is caught by sanitizers.
    std::vector<uint8_t> cut(file.Data(), file.Data() + size);
    std::map<std::string, TTangentData> cache;
    EXPECT_EQ(ParseTangentCache(cut.data(), cut.size(), cache), 1u);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.count("First"), 1u);
  }
  // Counts that claim more than the file holds, up to the largest u32.
  for (uint32_t count : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x20000000u}) {
    // Read starts behind the name, at the count of vertex bytes. The count has to be compared with
    // the bytes left before anything is stored; adding it to an offset in 32 bits could wrap, as
    // 0xFFFFFFFF + 4 gives 3.
    Bytes bad;
    bad.U32(count).Text("abc");
    TTangentData data;
    EXPECT_EQ(data.Read(bad.Data(), bad.Data() + bad.Size()), 0u);
    EXPECT_TRUE(data.VertexBytes.empty());
  }
}

TEST_F(SceneMeshesTest, TruncatedCacheFileIsLogged) {
  Bytes file;
  file.U32(0);
  AddEntry(file, "Whole", "ab", {}, {}, {});
  // The entry before it ends at 4 + 4 + 8 + 4 + 2 + 4 + 4 + 4 = 34, the offset in the log line.
  // The 9 bytes written here bring the file to 43, far less than the 100 bytes of name they
  // promise.
  file.U32(100).Text("short");
  const std::string path = folder_ + "/cut.tbs";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the loader opens it.
  std::ofstream(path, std::ios::binary).write(file.Str().data(), static_cast<std::streamsize>(file.Size()));
  loader_->TangentCacheFileName = path;
  loader_->ReadTangentCache();
  EXPECT_EQ(loader_->TangentCache.size(), 1u);
  EXPECT_TRUE(LoggedPrefix("Tangent cache: entry at offset 34 runs past the end of the file (43 bytes)"));
}

TEST_F(SceneMeshesTest, CacheEntryIsPreferredToGeneration) {
  MakeBumpMaterial("Bumpy");
  // The cached vertices: the quad's four records, and a fifth copy of the first.
  const ScenePack::Mesh quad = Quad("Bumpy");
  const std::string records = quad.vertices() + quad.vertices().substr(0, 32);
  std::vector<float> tangents, binormals;
  // The vectors are ones that generation would not give for this quad, and they carry the vertex
  // number, so the checks can tell where each value came from.
  for (int v = 0; v < 5; ++v) {
    tangents.insert(tangents.end(), {0, 0, static_cast<float>(v)});
    binormals.insert(binormals.end(), {static_cast<float>(v), 0, 0});
  }
  Bytes file;
  file.U32(0);
  // The entry's name must equal the sub-mesh name that Build passes on. The second triangle uses
  // vertex 4 where the message has 0, which shows whose indices were taken.
  AddEntry(file, "Obj_mesh0", records, {0, 1, 2, 4, 2, 3}, tangents, binormals);
  const std::string path = folder_ + "/pack.SSS.tbs";
  std::ofstream(path, std::ios::binary).write(file.Str().data(), static_cast<std::streamsize>(file.Size()));
  loader_->TangentCacheFileName = path;

  // ReadTangentCache is not called here: the loader has to read the file by itself when the first
  // mesh wants tangents.
  Ogre::SubMesh* sub = Build(quad);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(loader_->TangentCache.size(), 1u);
  EXPECT_FALSE(loader_->TangentsGenerated);
  EXPECT_FALSE(LoggedPrefix("Generated tangents"));
  // The cached records replace those of the message, which has only four vertices.
  EXPECT_EQ(sub->vertexData->vertexCount, 5u);
  EXPECT_EQ(ReadIndices(sub->indexData), (std::vector<uint32_t>{0, 1, 2, 4, 2, 3}));
  const Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  const Ogre::VertexElement* tangent = declaration->findElementBySemantic(Ogre::VES_TANGENT);
  const Ogre::VertexElement* binormal = declaration->findElementBySemantic(Ogre::VES_BINORMAL);
  ASSERT_NE(tangent, nullptr);
  ASSERT_NE(binormal, nullptr);
  EXPECT_EQ(tangent->getSource(), 1);
  EXPECT_EQ(tangent->getOffset(), 0u);
  EXPECT_EQ(binormal->getSource(), 1);
  EXPECT_EQ(binormal->getOffset(), 12u);
  // Tangent and binormal alternate, six floats a vertex, so vertex 3 reads 0, 0, 3, 3, 0, 0.
  const std::vector<float> frame = ReadFloats(sub->vertexData->vertexBufferBinding->getBuffer(1));
  EXPECT_EQ(frame, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 3, 3, 0, 0,
                                       0, 0, 4, 4, 0, 0}));
  const std::vector<float> positions = ReadFloats(sub->vertexData->vertexBufferBinding->getBuffer(0));
  // Record 4 starts at float 32 and must equal record 0, of which it is the copy.
  EXPECT_EQ(std::vector<float>(positions.begin() + 4 * 8, positions.end()),
            std::vector<float>(positions.begin(), positions.begin() + 8));

  // A second mesh that wants tangents reads no file: the cache is filled.
  std::filesystem::remove(path);
  Build(quad, "Obj_mesh0");
  EXPECT_EQ(loader_->TangentCache.size(), 1u);
  EXPECT_FALSE(loader_->TangentsGenerated);
}

TEST_F(SceneMeshesTest, CacheEntryThatDoesNotFitTheMeshIsReplacedByGeneration) {
  MakeBumpMaterial("Bumpy");
  Bytes file;
  file.U32(0);
  // 33 vertex bytes are not whole 32-byte records.
  AddEntry(file, "Obj_mesh0", std::string(33, '\0'), {0, 1, 2}, {1, 0, 0}, {0, 1, 0});
  const std::string path = folder_ + "/bad.tbs";
  std::ofstream(path, std::ios::binary).write(file.Str().data(), static_cast<std::streamsize>(file.Size()));
  loader_->TangentCacheFileName = path;
  Ogre::SubMesh* sub = Build(Quad("Bumpy"));
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(engine_->Logged("Tangent cache entry Obj_mesh0 does not fit its mesh; tangents are generated instead."));
  EXPECT_TRUE(engine_->Logged("Generated tangents for Obj_mesh0"));
  // Four is the count of the message: nothing of the entry that was turned down may reach the
  // buffers.
  EXPECT_EQ(sub->vertexData->vertexCount, 4u);
}

// ---- tangent generation ---------------------------------------------------------------------

void ExpectVector(const float* v, const Ogre::Vector3& expected) {
  // Reads three floats from v, so the caller must point at a whole vector inside its array.
  EXPECT_NEAR(v[0], expected.x, 1e-5f);
  EXPECT_NEAR(v[1], expected.y, 1e-5f);
  EXPECT_NEAR(v[2], expected.z, 1e-5f);
}

TEST_F(SceneMeshesTest, MissingCacheGeneratesTangentsOfTheQuad) {
  MakeBumpMaterial("Bumpy");
  Ogre::SubMesh* sub = Build(Quad("Bumpy"));
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(engine_->Logged("Generated tangents for Obj_mesh0"));
  EXPECT_TRUE(loader_->TangentsGenerated);
  // Generated tangents are not put into the cache map, which holds only what was read from the
  // file.
  EXPECT_TRUE(loader_->TangentCache.empty());
  // A missing cache file is no fault: nothing about it is logged.
  EXPECT_FALSE(LoggedPrefix("TFile"));
  EXPECT_EQ(sub->vertexData->vertexCount, 4u);
  EXPECT_EQ(ReadIndices(sub->indexData), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  const std::vector<float> frame = ReadFloats(sub->vertexData->vertexBufferBinding->getBuffer(1));
  ASSERT_EQ(frame.size(), 4 * 6u);
  // Each vertex has six floats, the tangent first and the binormal three floats on.
  for (int v = 0; v < 4; ++v) {
    SCOPED_TRACE(v);
    ExpectVector(&frame[6 * v], Ogre::Vector3::UNIT_X);
    ExpectVector(&frame[6 * v + 3], Ogre::Vector3::UNIT_Y);
  }
}

TEST_F(SceneMeshesTest, ZeroLengthNormalBecomesUnitZ) {
  // Called without building a sub-mesh. The result is left in ScratchTangents, where the next
  // successful generation would overwrite it.
  ASSERT_TRUE(loader_->GenerateTangents(Quad("", 0.0f)));
  const TTangentData& data = loader_->ScratchTangents;
  // Four vertices of three floats: the two triangles agree along their shared edge, so no vertex
  // is split.
  ASSERT_EQ(data.Tangents.size(), 12u);
  for (int v = 0; v < 4; ++v) {
    SCOPED_TRACE(v);
    ExpectVector(&data.Tangents[3 * v], Ogre::Vector3::UNIT_X);
    // Binormal = normal x tangent: only a normal of (0, 0, 1) gives +y.
    ExpectVector(&data.Binormals[3 * v], Ogre::Vector3::UNIT_Y);
  }
  // The vertex records themselves are copied as they are.
  EXPECT_EQ(std::string(data.VertexBytes.begin(), data.VertexBytes.end()), Quad("", 0.0f).vertices());
}

TEST_F(SceneMeshesTest, GenerationNeedsPositionNormalAndTextureCoordinates) {
  // The 7 is a marker. A refused call must return before it touches the scratch data.
  loader_->ScratchTangents.Indices = {7};
  for (int format : {0x102, 0x012}) {
    SCOPED_TRACE(format);
    // The 96 bytes are more than either format needs, 60 for 0x102 and 72 for 0x012, so the data
    // is not too short and only the absent element counts.
    EXPECT_FALSE(loader_->GenerateTangents(MakeMesh(format, 3, std::string(3 * 32, '\0'), {0, 1, 2})));
    EXPECT_EQ(loader_->ScratchTangents.Indices, (std::vector<uint16_t>{7}));
  }
  EXPECT_FALSE(loader_->TangentsGenerated);
  // Without a normal the sub-mesh is built without tangents.
  MakeBumpMaterial("Bumpy");
  // Records of 20 bytes fit 0x102 exactly, so the sub-mesh itself is valid although its material
  // asks for tangents.
  Ogre::SubMesh* sub = Build(MakeMesh(0x102, 3, std::string(3 * 20, '\0'), {0, 1, 2}, "Bumpy"));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->vertexData->vertexBufferBinding->getBufferCount(), 1u);
  EXPECT_FALSE(LoggedPrefix("Generated tangents"));
}

TEST_F(SceneMeshesTest, MirroredTextureCoordinatesSplitTheSeam) {
  // Two quads side by side sharing the vertices at x = 0; u = |x|, so the left quad's u runs
  // against x.
  Bytes r;
  // Two rows of three vertices, the lower row first, so vertex 1 and vertex 4 lie on the seam.
  const float xs[] = {-1, 0, 1};
  for (float y : {0.0f, 1.0f}) {
    for (float x : xs) r.F({x, y, 0, 0, 0, 1, std::fabs(x), y});
  }
  // Vertices: 0 (-1,0) 1 (0,0) 2 (1,0) 3 (-1,1) 4 (0,1) 5 (1,1).
  const std::vector<uint32_t> corners = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4};
  const ScenePack::Mesh mesh = MakeMesh(0x112, 6, r.Str(), corners);
  ASSERT_TRUE(loader_->GenerateTangents(mesh));
  const TTangentData& data = loader_->ScratchTangents;
  const size_t count = data.VertexBytes.size() / 32;
  // Six vertices go in. Vertices 1 and 4 need one frame for each side, which makes eight.
  EXPECT_EQ(count, 8u);  // the two shared vertices split
  ASSERT_EQ(data.Indices.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const uint16_t v = data.Indices[i];
    ASSERT_LT(v, count);
    // The first six corners are the left quad, the last six the right one.
    const bool left = i < 6;
    // On the left u grows towards -x while v still grows towards +y. Normal cross tangent would
    // give -y there, so the binormal has to carry the mirrored handedness and is not the bare
    // cross product.
    ExpectVector(&data.Tangents[3 * v], left ? Ogre::Vector3::NEGATIVE_UNIT_X : Ogre::Vector3::UNIT_X);
    ExpectVector(&data.Binormals[3 * v], Ogre::Vector3::UNIT_Y);
    // Each output vertex carries its source vertex's record.
    EXPECT_EQ(std::string(data.VertexBytes.begin() + 32 * v, data.VertexBytes.begin() + 32 * (v + 1)),
              mesh.vertices().substr(32 * corners[i], 32));
  }
  // The unsplit vertices keep their numbers.
  EXPECT_EQ(data.Indices[0], 0);
  // Corner 8 is vertex 5, which belongs to the right quad only and so is not split.
  EXPECT_EQ(data.Indices[8], 5);
}

TEST(TangentGenerator, TangentSpacesOfASphereAreOrthonormalAndFollowU) {
  // A UV sphere with its seam at u = 0/1 (separate vertices, as packs store them).
  std::vector<TTangentVertex> vertices;
  // This gives 13 * 25 = 325 vertices and 12 * 24 * 2 = 576 triangles. The extra column repeats
  // the first one's positions with u = 1 instead of 0.
  const int rings = 12, segments = 24;
  for (int r = 0; r <= rings; ++r) {
    // Phi runs from pole to pole. The 25 vertices of each pole row all but coincide yet differ in
    // u, so triangles along that row have next to no area.
    const float phi = Ogre::Math::PI * static_cast<float>(r) / rings;
    for (int s = 0; s <= segments; ++s) {
      const float theta = Ogre::Math::TWO_PI * static_cast<float>(s) / segments;
      const Ogre::Vector3 n(std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi));
      vertices.push_back({n * 3.0f, n, Ogre::Vector2(static_cast<float>(s) / segments, static_cast<float>(r) / rings)});
    }
  }
  std::vector<uint32_t> indices;
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      // The vertex b follows a in its ring, and c and d lie below them in the next ring; the two
      // triangles share the edge b-c.
      const uint32_t a = static_cast<uint32_t>(r * (segments + 1) + s), b = a + 1, c = a + segments + 1, d = c + 1;
      indices.insert(indices.end(), {a, c, b, b, c, d});
    }
  }
  const TTangentSpace space = GenerateTangentSpace(vertices, indices);
  // Splitting can only add vertices, so the output has at least as many as the input.
  ASSERT_GE(space.SourceVertex.size(), vertices.size());
  ASSERT_EQ(space.Indices.size(), indices.size());
  for (size_t v = 0; v < space.SourceVertex.size(); ++v) {
    SCOPED_TRACE(v);
    const TTangentVertex& source = vertices[space.SourceVertex[v]];
    const Ogre::Vector3& t = space.Tangents[v];
    const Ogre::Vector3& b = space.Binormals[v];
    EXPECT_NEAR(t.length(), 1.0f, 1e-4f);
    EXPECT_NEAR(b.length(), 1.0f, 1e-4f);
    EXPECT_NEAR(t.dotProduct(source.Normal), 0.0f, 1e-4f);
    EXPECT_NEAR(b.dotProduct(source.Normal), 0.0f, 1e-4f);
    EXPECT_NEAR(t.dotProduct(b), 0.0f, 1e-4f);
    // Away from the poles u grows with theta: the tangent runs around the z axis.
    const Ogre::Vector3 p = source.Position;
    // Rings are 15 degrees apart on a radius of 3, so z is 2.6 at 30 degrees and 2.12 at 45. The
    // test covers the rings from 45 to 135 degrees, where the direction below is well defined.
    if (std::fabs(p.z) < 2.5f) {
      // The direction in which theta grows: at (3, 0, 0) it is (0, 1, 0).
      const Ogre::Vector3 around = Ogre::Vector3(-p.y, p.x, 0).normalisedCopy();
      // Allows about 18 degrees of deviation, as the tangents are taken from flat triangles 15
      // degrees wide and not from the true sphere.
      EXPECT_GT(t.dotProduct(around), 0.95f);
    }
  }
  // Corners point at copies of their own source vertex.
  for (size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(space.SourceVertex[space.Indices[i]], indices[i]);
}

TEST(TangentGenerator, DegenerateTrianglesAndUnusedVerticesStillGetAFrame) {
  // The normal lies between two axes, so a fixed fallback tangent of +x or +y would fail the
  // checks for a right angle.
  const Ogre::Vector3 n = Ogre::Vector3(1, 1, 0).normalisedCopy();
  std::vector<TTangentVertex> vertices = {
      {Ogre::Vector3(0, 0, 0), n, Ogre::Vector2(0, 0)},
      {Ogre::Vector3(1, 0, 0), n, Ogre::Vector2(0, 0)},  // same texture coordinates
      {Ogre::Vector3(0, 1, 0), n, Ogre::Vector2(0, 0)},
      {Ogre::Vector3(5, 5, 5), n, Ogre::Vector2(1, 1)},  // in no triangle
  };
  // The first triangle has no area in texture space and the second none at all. The seventh index
  // completes no triangle and is dropped, which leaves six in the result.
  const TTangentSpace space = GenerateTangentSpace(vertices, {0, 1, 2, 0, 0, 0, 1});
  ASSERT_EQ(space.SourceVertex.size(), 4u);
  EXPECT_EQ(space.Indices, (std::vector<uint32_t>{0, 1, 2, 0, 0, 0}));
  // Vertex 3 lies in no triangle and still needs a frame, so all four are checked and not only
  // those the indices reach.
  for (size_t v = 0; v < 4; ++v) {
    EXPECT_NEAR(space.Tangents[v].length(), 1.0f, 1e-5f);
    EXPECT_NEAR(space.Tangents[v].dotProduct(n), 0.0f, 1e-5f);
    EXPECT_NEAR(space.Binormals[v].dotProduct(n), 0.0f, 1e-5f);
  }
}

}  // namespace
