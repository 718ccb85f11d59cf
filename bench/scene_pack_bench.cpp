// Loading scene-pack meshes against the engine's own mesh files of the same meshes: a pack
// turned into engine meshes and entities by the scene loader, and the same meshes exported
// with the engine's mesh serializer in the setup and loaded by its mesh manager. One run
// times both, side by side, and reports their ratio (the goal: at most 1). The packs: a
// generated one of 24 large meshes (more than 50 MB of mesh data), and, when the build holds
// the built content, the meshes of the built trees (thousands of small meshes) and of the
// globe (the tiles of its land), their materials and images left out. Runs without
// a display: the engine has no render system, and its software buffer manager stands in for
// the GPU.
#include "engine/scene_pack/scene_loader.h"
#include "engine/scene_pack/scene_pack.pb.h"
#include "engine/scene_objects/skeleton.h"

#include <OgreDataStream.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <OgreEntity.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreMeshSerializer.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 24;
constexpr int kGridSide = 245;  // 60025 vertices per mesh: 16-bit indices
constexpr char kBuiltGroup[] = "BenchBuiltContent";

// One object's mesh: a wavy grid, position, normal and one texture set (32-byte records).
void FillGridMesh(ScenePack::Mesh* mesh, int object) {
  const int n = kGridSide;
  std::string vertices(static_cast<size_t>(n) * n * 32, '\0');
  float* v = reinterpret_cast<float*>(&vertices[0]);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      const float values[8] = {fx, fy, static_cast<float>(object) + 0.01f * static_cast<float>((x * 7 + y * 3) % 11),
                               0, 0, 1, fx / n, fy / n};
      std::memcpy(v, values, sizeof values);
      v += 8;
    }
  }
  std::string indices;
  indices.reserve(static_cast<size_t>(n - 1) * (n - 1) * 12);
  auto add = [&indices](int i) {
    const uint16_t u = static_cast<uint16_t>(i);
    indices.append(reinterpret_cast<const char*>(&u), 2);
  };
  for (int y = 0; y + 1 < n; ++y) {
    for (int x = 0; x + 1 < n; ++x) {
      const int a = y * n + x, b = a + 1, c = a + n, d = c + 1;
      add(a), add(b), add(d), add(a), add(d), add(c);
    }
  }
  mesh->set_materialname("BaseWhite");
  mesh->set_vertexformat(0x112);
  mesh->set_numvertices(n * n);
  mesh->set_vertices(vertices);
  mesh->set_numindices(static_cast<int>(indices.size() / 2));
  mesh->set_indices(indices);
}

ScenePack::Scene SlabsScene() {
  ScenePack::Scene scene;
  for (int i = 0; i < kObjects; ++i) {
    ScenePack::GeomObject* object = scene.add_geomobject();
    object->mutable_object()->set_name("Slab" + std::to_string(i));
    ScenePack::MatrixFrame* frame = object->mutable_object()->add_matrixframe();
    frame->set_time(0);
    for (int k = 0; k < 16; ++k) frame->mutable_matrix()->add_values(k % 5 == 0 ? 1.0f : 0.0f);
    ScenePack::MeshFrame* meshFrame = object->add_meshframe();
    meshFrame->set_time(0);
    FillGridMesh(meshFrame->add_mesh(), i);
  }
  return scene;
}

// The engine without a render system, and a scratch folder; made once per process.
class BenchEngine {
 public:
  static BenchEngine& Get() {
    static BenchEngine engine;
    return engine;
  }

  std::string Folder;
  std::unique_ptr<Ogre::Root> Root;

 private:
  BenchEngine() {
    Folder = (std::filesystem::temp_directory_path() / ("orbiqua-bench-meshes-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(Folder);
    m_Logs = std::make_unique<Ogre::LogManager>();
    m_Logs->createLog(Folder + "/bench.log", true, false, true);
    Root = std::make_unique<Ogre::Root>("", "", "");
    m_Buffers = std::make_unique<Ogre::DefaultHardwareBufferManager>();
    Ogre::MaterialManager::getSingleton().initialise();
    m_Skeletons = std::make_unique<CSkeletonManager>();
  }

  ~BenchEngine() {
    Root.reset();
    m_Buffers.reset();
    m_Skeletons.reset();
    m_Logs.reset();
    std::error_code error;
    std::filesystem::remove_all(Folder, error);
  }

  std::unique_ptr<Ogre::LogManager> m_Logs;
  std::unique_ptr<Ogre::DefaultHardwareBufferManager> m_Buffers;
  std::unique_ptr<CSkeletonManager> m_Skeletons;
};

// One pack on disk and the same meshes as the engine's mesh files, in a folder of its own
// that is a resource group of its own.
struct TBenchPack {
  std::string PackPath;
  std::string Group;
  std::vector<std::string> MeshFiles;
  size_t MeshBytes = 0;  // vertex and index bytes in the pack
  std::string Missing;   // why there is no pack
};

// Writes `scene` and exports its meshes, built once by the loader, as mesh files.
void MakeBenchPack(const std::string& name, ScenePack::Scene scene, TBenchPack& pack) {
  BenchEngine& engine = BenchEngine::Get();
  const std::string folder = engine.Folder + "/" + name;
  std::filesystem::create_directories(folder);
  // Meshes only: no images, and every mesh drawn with the engine's plain material.
  scene.clear_textureimage();
  scene.clear_material();
  scene.clear_light();
  scene.clear_camera();
  for (ScenePack::GeomObject& object : *scene.mutable_geomobject()) {
    for (ScenePack::MeshFrame& frame : *object.mutable_meshframe()) {
      for (ScenePack::Mesh& mesh : *frame.mutable_mesh()) {
        mesh.set_materialname("BaseWhite");
        pack.MeshBytes += mesh.vertices().size() + mesh.indices().size();
      }
    }
  }
  pack.PackPath = folder + "/" + name + ".SSS";
  std::ofstream(pack.PackPath, std::ios::binary) << scene.SerializeAsString();

  Ogre::SceneManager* sceneManager = engine.Root->createSceneManager();
  {
    CSceneLoader loader;
    loader.LoadScene(pack.PackPath.c_str(), sceneManager);
    Ogre::MeshSerializer serializer;
    for (const Ogre::MeshPtr& mesh : loader.Meshes) {
      pack.MeshFiles.push_back(mesh->getName() + ".mesh");
      serializer.exportMesh(mesh.get(), folder + "/" + pack.MeshFiles.back());
    }
  }
  engine.Root->destroySceneManager(sceneManager);
  Ogre::MeshManager::getSingleton().removeAll();
  pack.Group = "BenchMeshFiles" + name;
  Ogre::ResourceGroupManager::getSingleton().addResourceLocation(folder, "FileSystem", pack.Group);
  Ogre::ResourceGroupManager::getSingleton().initialiseResourceGroup(pack.Group);
}

TBenchPack& SlabsPack() {
  static TBenchPack pack = [] {
    TBenchPack made;
    MakeBenchPack("Slabs", SlabsScene(), made);
    return made;
  }();
  return pack;
}

// The meshes of a pack of the built resource archive; Missing says why there are none.
TBenchPack& BuiltPack(const std::string& member) {
  static std::map<std::string, TBenchPack> packs;
  auto found = packs.find(member);
  if (found != packs.end()) return found->second;
  TBenchPack& pack = packs[member];
  BenchEngine::Get();
  const std::string archive = std::string(ORBIQUA_BIN_DIR) + "/Resources.dat";
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  try {
    // Indexed, not initialised: its scripts need a render system.
    if (!groups.resourceGroupExists(kBuiltGroup)) groups.addResourceLocation(archive, "Zip", kBuiltGroup);
    if (!groups.resourceExists(kBuiltGroup, member)) {
      pack.Missing = archive + " holds no " + member + " (build the content)";
      return pack;
    }
    const std::string bytes = groups.openResource(member, kBuiltGroup)->getAsString();
    ScenePack::Scene scene;
    if (!ParseScenePack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), scene)) {
      pack.Missing = member + " of " + archive + " does not parse";
      return pack;
    }
    MakeBenchPack(member.substr(0, member.find('.')), std::move(scene), pack);
  } catch (const std::exception& e) {
    pack.Missing = archive + ": " + e.what();
  }
  return pack;
}

using Clock = std::chrono::steady_clock;

// The pack through the scene loader: read, parsed, and every mesh, entity and node built.
// Seconds.
double LoadPack(const TBenchPack& pack) {
  BenchEngine& engine = BenchEngine::Get();
  Ogre::SceneManager* sceneManager = engine.Root->createSceneManager();
  const auto start = Clock::now();
  {
    CSceneLoader loader;
    loader.LoadScene(pack.PackPath.c_str(), sceneManager);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  engine.Root->destroySceneManager(sceneManager);
  Ogre::MeshManager::getSingleton().removeAll();
  return seconds;
}

// The engine's mesh files through its mesh manager, one entity on a node of its own each.
// Seconds.
double LoadMeshFiles(const TBenchPack& pack) {
  BenchEngine& engine = BenchEngine::Get();
  Ogre::SceneManager* sceneManager = engine.Root->createSceneManager();
  const auto start = Clock::now();
  for (size_t i = 0; i < pack.MeshFiles.size(); ++i) {
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().load(pack.MeshFiles[i], pack.Group);
    const std::string name = "Object" + std::to_string(i);
    Ogre::SceneNode* node = sceneManager->getRootSceneNode()->createChildSceneNode(name);
    node->attachObject(sceneManager->createEntity(name, mesh));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  engine.Root->destroySceneManager(sceneManager);
  Ogre::MeshManager::getSingleton().removeAll();
  return seconds;
}

// Times both ways in every iteration, the pack first in one and the mesh files first in the
// next; the reported time is the loader's, with the mesh manager's time and the ratio as
// counters.
void MeasurePack(benchmark::State& state, const TBenchPack& pack) {
  if (!pack.Missing.empty()) {
    state.SkipWithError(pack.Missing.c_str());
    return;
  }
  double packSeconds = 0, filesSeconds = 0;
  bool packFirst = true;
  for (auto _ : state) {
    double p = 0, f = 0;
    if (packFirst) {
      p = LoadPack(pack);
      f = LoadMeshFiles(pack);
    } else {
      f = LoadMeshFiles(pack);
      p = LoadPack(pack);
    }
    packFirst = !packFirst;
    state.SetIterationTime(p);
    packSeconds += p;
    filesSeconds += f;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["meshes"] = static_cast<double>(pack.MeshFiles.size());
  state.counters["mesh_MB"] = static_cast<double>(pack.MeshBytes) / 1e6;
  state.counters["pack_ms"] = packSeconds / n * 1e3;
  state.counters["mesh_files_ms"] = filesSeconds / n * 1e3;
  state.counters["ratio"] = filesSeconds > 0 ? packSeconds / filesSeconds : 0.0;
}

void BM_ScenePackMeshesVersusMeshFiles(benchmark::State& state, const char* builtMember) {
  MeasurePack(state, builtMember[0] == '\0' ? SlabsPack() : BuiltPack(builtMember));
}
BENCHMARK_CAPTURE(BM_ScenePackMeshesVersusMeshFiles, Slabs, "")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK_CAPTURE(BM_ScenePackMeshesVersusMeshFiles, Trees, "Trees.SSS")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12);
BENCHMARK_CAPTURE(BM_ScenePackMeshesVersusMeshFiles, Earth, "Earth.SSS")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

}  // namespace
