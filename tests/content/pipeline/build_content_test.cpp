// The pipeline's handling of bad input, through its real programs: the driver script and
// the converter, on a scratch cache and content folder.
#include "content/converters/animals.h"
#include "content/converters/people.h"
#include "content/converters/pmd_reader.h"
#include "content/converters/trees.h"
#include "support/zip_writer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TRun {
  int Status = -1;
  std::string Output;  // standard error and standard output
};

TRun RunCommand(const std::string& command) {
  TRun run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Output.append(buffer, n);
  const int status = ::pclose(pipe);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class BuildContent : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Scratch = fs::temp_directory_path() / ("orbiqua-build-content-" + std::to_string(::getpid()));
    fs::remove_all(m_Scratch);
    fs::create_directories(m_Scratch);
    // Content of an earlier run, which a failing run must leave alone.
    Write(m_Scratch / "content/Resources/Earth_day.dds", "earlier");
  }
  void TearDown() override { fs::remove_all(m_Scratch); }

  TRun Driver(const std::string& manifest) {
    Write(m_Scratch / "manifest.tsv", manifest);
    const std::string build = fs::path(ORBIQUA_BIN_DIR).parent_path().string();
    return RunCommand("XDG_CACHE_HOME='" + (m_Scratch / "cache").string() + "' ORBIQUA_CONTENT_MANIFEST='" +
               (m_Scratch / "manifest.tsv").string() + "' '" ORBIQUA_SOURCE_DIR "/content/build-content.sh' --build '" +
               build + "' --out '" + (m_Scratch / "content").string() + "'");
  }

  void ExpectEarlierContentKept() {
    std::ifstream in(m_Scratch / "content/Resources/Earth_day.dds");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "earlier");
    EXPECT_FALSE(fs::exists(m_Scratch / "content/set"));
  }

  fs::path m_Scratch;
};

}  // namespace

TEST_F(BuildContent, PackageThatCannotBeDownloadedStopsWithOneLine) {
  const TRun run = Driver("x\torbiqua-no-such-package\t1.0\tusr/share/x.png\tGPL-2+\tnobody\tx.dds\n");
  EXPECT_EQ(run.Status, 1);
  const std::vector<std::string> lines = Lines(run.Output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("build-content: orbiqua-no-such-package 1.0: cannot be downloaded", 0), 0u)
      << run.Output;
  ExpectEarlierContentKept();
}

TEST_F(BuildContent, FileMissingFromItsPackageStopsWithOneLine) {
  // A small package in the download cache, so that nothing is fetched.
  const fs::path root = m_Scratch / "deb";
  Write(root / "DEBIAN/control",
        "Package: orbiqua-test-data\nVersion: 1.0\nArchitecture: all\nMaintainer: Tests <t@example.org>\n"
        "Description: test data\n");
  Write(root / "usr/share/orbiqua-test/present.txt", "here\n");
  const fs::path debs = m_Scratch / "cache/orbiqua/debs/orbiqua-test-data/1.0";
  fs::create_directories(debs);
  const TRun built = RunCommand("dpkg-deb --build '" + root.string() + "' '" + (debs / "orbiqua-test-data_1.0_all.deb").string() + "'");
  ASSERT_EQ(built.Status, 0) << built.Output;

  const TRun run = Driver(
      "a\torbiqua-test-data\t1.0\tusr/share/orbiqua-test/present.txt\tGPL-2+\tnobody\ta\n"
      "b\torbiqua-test-data\t1.0\tusr/share/orbiqua-test/absent.png\tGPL-2+\tnobody\tb\n");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(Lines(run.Output).back(),
            "build-content: orbiqua-test-data 1.0: /usr/share/orbiqua-test/absent.png: missing from the package")
      << run.Output;
  EXPECT_TRUE(fs::exists(m_Scratch / "cache/orbiqua/pkg/orbiqua-test-data_1.0/usr/share/orbiqua-test/present.txt"));
  ExpectEarlierContentKept();
}

TEST_F(BuildContent, FileThatDoesNotDecodeStopsTheConverterWithOneLine) {
  const std::string converter = fs::path(ORBIQUA_BIN_DIR).parent_path().string() + "/orbiqua-content";
  Write(m_Scratch / "pkg/moon.jpg", "not a picture at all");
  struct TCase {
    std::string Command, Line;
  };
  const TCase cases[] = {
      {"texture pkg/moon.jpg out.dds bc1 64", "orbiqua-content: pkg/moon.jpg: does not decode as an image: "},
      {"texture pkg/none.jpg out.dds bc1 64", "orbiqua-content: pkg/none.jpg: missing"},
      {"stars out.bin pkg/moon.jpg pkg/moon.jpg", "orbiqua-content: pkg/moon.jpg: does not decode as a star catalogue: "},
      {"check-ogg pkg/moon.jpg", "orbiqua-content: pkg/moon.jpg: does not decode as Ogg Vorbis"},
  };
  for (const TCase& c : cases) {
    const TRun run = RunCommand("cd '" + m_Scratch.string() + "' && '" + converter + "' " + c.Command);
    EXPECT_EQ(run.Status, 1) << c.Command;
    const std::vector<std::string> lines = Lines(run.Output);
    ASSERT_EQ(lines.size(), 1u) << run.Output;
    EXPECT_EQ(lines[0].rfind(c.Line, 0), 0u) << lines[0];
    EXPECT_FALSE(fs::exists(m_Scratch / "out.dds"));
    EXPECT_FALSE(fs::exists(m_Scratch / "out.bin"));
  }
}

// A mesh of the art archive whose counts promise more than the file holds stops the pack it
// belongs to with one line that names the archive's member and the count: no pack is
// written, and the count is never taken at its word (a vertex count of a thousand million
// would ask for gigabytes). One row per pack that reads the art's meshes, the lie in the
// first mesh that pack reads.
TEST_F(BuildContent, MeshThatLiesAboutItsCountsStopsItsPackWithOneLine) {
  const std::string converter = fs::path(ORBIQUA_BIN_DIR).parent_path().string() + "/orbiqua-content";
  // One triangle, version 3: the vertex count at 12, three vertices of 52 bytes from 16,
  // then the face count.
  content::TPmdMesh mesh;
  mesh.version = 3;
  for (int k = 0; k < 3; ++k) {
    content::TPmdVertex vertex;
    vertex.position = {static_cast<float>(k == 1), 1.0f, static_cast<float>(k == 2)};
    vertex.normal = {0, 1, 0};
    vertex.uvs = {{0.5f, 0.5f}};
    mesh.vertices.push_back(vertex);
  }
  mesh.faces = {{0, 1, 2}};
  const std::string good = content::WritePmd(mesh);
  const auto lying = [&good](std::size_t at, uint32_t count) {
    std::string bytes = good;
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(count >> (8 * k));
    return bytes;
  };
  constexpr std::size_t kVertexCountAt = 12, kFaceCountAt = 16 + 3 * 52;

  // The first species that a herd shows: the animals' pack reads its mesh first.
  std::string animal;
  for (const content::TAnimalSpecies& species : content::AnimalSpecies()) {
    for (const content::TAnimalHerd& herd : content::AnimalHerds()) {
      if (animal.empty() && herd.species == species.name) animal = species.mesh;
    }
  }
  ASSERT_FALSE(animal.empty());
  struct TCase {
    std::string Command, Mesh, Bytes, Line;
  };
  const TCase cases[] = {
      {"trees", content::TreeKinds().front().trunkMesh, lying(kVertexCountAt, 0x40000000u),
       "the vertex count 1073741824 needs"},
      {"trees", content::TreeKinds().front().trunkMesh, lying(kFaceCountAt, 0xFFFFFFFFu),
       "the face count 4294967295 needs"},
      {"animals", animal, lying(kVertexCountAt, 0xFFFFFFFFu), "the vertex count 4294967295 needs"},
      {"people", content::PersonKinds().front().parts.front().mesh, lying(kFaceCountAt, 1000u),
       "the face count 1000 needs"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command + " " + c.Line);
    const std::string member = "art/meshes/" + c.Mesh + ".cached.pmd";
    test_support::ZipWriter zip;
    zip.Add(member, c.Bytes);
    ASSERT_TRUE(zip.Write((m_Scratch / "art.zip").string()));
    const TRun run = RunCommand("cd '" + m_Scratch.string() + "' && '" + converter + "' " + c.Command + " out.SSS art.zip");
    EXPECT_EQ(run.Status, 1);
    const std::vector<std::string> lines = Lines(run.Output);
    ASSERT_EQ(lines.size(), 1u) << run.Output;
    EXPECT_EQ(lines[0].rfind("orbiqua-content: " + c.Command + ": art.zip:" + member + ": " + c.Line, 0), 0u) << lines[0];
    EXPECT_FALSE(fs::exists(m_Scratch / "out.SSS"));
    EXPECT_FALSE(fs::exists(m_Scratch / "out.SSS.part"));
  }
}
