// What a mesh's buffers hold, read back and written: an index list goes into a buffer 16
// bits wide while every vertex's index fits them (0xFFFF is the render system's restart
// index, so the widest 16-bit list names vertex 0xFFFE), reads back as it was written,
// and is refused where it does not fit; positions and texture coordinates come from their
// own elements of an interleaved buffer, from the data's first vertex on.
#include "engine/geometry/buffer_reading.h"

#include "support/headless_engine.h"

#include <OgreHardwareBufferManager.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class BufferReadingTest : public ::testing::Test {
 protected:
  BufferReadingTest() : engine_(std::make_unique<test_support::HeadlessEngine>(folder_.String())) {}
  ~BufferReadingTest() override { engine_.reset(); }

  static Ogre::HardwareIndexBufferSharedPtr Buffer(Ogre::HardwareIndexBuffer::IndexType type, size_t count) {
    return Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(type, count,
                                                                         Ogre::HardwareBuffer::HBU_STATIC, false);
  }
  static std::vector<uint32_t> Read(const Ogre::HardwareIndexBufferSharedPtr& buffer, size_t start, size_t count) {
    Ogre::IndexData data;
    data.indexBuffer = buffer;
    data.indexStart = start;
    data.indexCount = count;
    return ReadIndices(data);
  }

  test_support::ScratchFolder folder_{"orbiqua-buffer-reading"};
  std::unique_ptr<test_support::HeadlessEngine> engine_;
};

TEST_F(BufferReadingTest, AListGoesIntoTheNarrowestBufferItsVerticesAllowAndReadsBackAsWritten) {
  const struct {
    size_t Vertices;
    Ogre::HardwareIndexBuffer::IndexType Type;
  } cases[] = {
      {1, Ogre::HardwareIndexBuffer::IT_16BIT},
      {3, Ogre::HardwareIndexBuffer::IT_16BIT},
      {65535, Ogre::HardwareIndexBuffer::IT_16BIT},  // the last vertex is 0xFFFE
      {65536, Ogre::HardwareIndexBuffer::IT_32BIT},  // the last vertex would be the restart index
      {65537, Ogre::HardwareIndexBuffer::IT_32BIT},
      {1000000, Ogre::HardwareIndexBuffer::IT_32BIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Vertices);
    EXPECT_EQ(IndexTypeFor(c.Vertices), c.Type);
    const uint32_t last = static_cast<uint32_t>(c.Vertices - 1);
    const std::vector<uint32_t> list = {0, last, last / 2, last, 0, last};
    const Ogre::HardwareIndexBufferSharedPtr buffer = MakeIndexBuffer(list, c.Vertices, Ogre::HardwareBuffer::HBU_STATIC);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->getType(), c.Type);
    EXPECT_EQ(buffer->getNumIndexes(), list.size());
    EXPECT_EQ(Read(buffer, 0, list.size()), list);
    EXPECT_EQ(Read(buffer, 2, 3), std::vector<uint32_t>(list.begin() + 2, list.begin() + 5));
  }
  const Ogre::HardwareIndexBufferSharedPtr empty = MakeIndexBuffer({}, 10, Ogre::HardwareBuffer::HBU_STATIC);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->getNumIndexes(), 0u);
}

TEST_F(BufferReadingTest, AListThatDoesNotFitItsBufferIsRefusedAndTheBufferKeepsWhatItHeld) {
  const struct {
    const char* Name;
    Ogre::HardwareIndexBuffer::IndexType Type;
    std::vector<uint32_t> List;
    bool Written;
  } cases[] = {
      {"the widest 16-bit index", Ogre::HardwareIndexBuffer::IT_16BIT, {0, 65534, 1}, true},
      {"the restart index", Ogre::HardwareIndexBuffer::IT_16BIT, {0, 65535, 1}, false},
      {"past 16 bits", Ogre::HardwareIndexBuffer::IT_16BIT, {70000, 1, 2}, false},
      {"past 16 bits in 32", Ogre::HardwareIndexBuffer::IT_32BIT, {70000, 65535, 2}, true},
      {"longer than the buffer", Ogre::HardwareIndexBuffer::IT_32BIT, {1, 2, 3, 4, 5}, false},
      {"shorter than the buffer", Ogre::HardwareIndexBuffer::IT_16BIT, {9, 8}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Ogre::HardwareIndexBufferSharedPtr buffer = Buffer(c.Type, 4);
    const std::vector<uint32_t> before = {7, 7, 7, 7};
    ASSERT_TRUE(WriteIndices(*buffer, before));
    EXPECT_EQ(WriteIndices(*buffer, c.List), c.Written);
    const std::vector<uint32_t> held = Read(buffer, 0, 4);
    if (c.Written) {
      EXPECT_EQ(std::vector<uint32_t>(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(c.List.size())), c.List);
    } else {
      EXPECT_EQ(held, before);
    }
  }
  // A 16-bit list of a vertex past the widest index is no buffer at all.
  EXPECT_FALSE(MakeIndexBuffer({0, 65535, 1}, 3, Ogre::HardwareBuffer::HBU_STATIC));
}

TEST_F(BufferReadingTest, IndexDataPastTheEndOfItsBufferReadsWhatTheBufferHolds) {
  const Ogre::HardwareIndexBufferSharedPtr buffer = Buffer(Ogre::HardwareIndexBuffer::IT_32BIT, 4);
  ASSERT_TRUE(WriteIndices(*buffer, std::vector<uint32_t>{10, 11, 12, 13}));
  EXPECT_EQ(Read(buffer, 2, 5), (std::vector<uint32_t>{12, 13}));
  EXPECT_TRUE(Read(buffer, 6, 3).empty());
  Ogre::IndexData none;
  none.indexCount = 3;
  EXPECT_TRUE(ReadIndices(none).empty());
}

TEST_F(BufferReadingTest, PositionsAndTextureCoordinatesComeFromTheirOwnElementsFromTheFirstVertexOn) {
  // Interleaved: a colour, the position, the texture coordinates (24 bytes a vertex); the
  // data starts at the buffer's second vertex.
  Ogre::VertexData data;
  data.vertexStart = 1;
  data.vertexCount = 2;
  Ogre::VertexDeclaration* declaration = data.vertexDeclaration;
  declaration->addElement(0, 0, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);
  declaration->addElement(0, 4, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  declaration->addElement(0, 16, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
  Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      24, 3, Ogre::HardwareBuffer::HBU_STATIC, false);
  std::vector<uint8_t> bytes(72, 0xAB);
  for (int v = 0; v < 3; ++v) {
    const float position[3] = {1.0f + v, 2.0f + v, 3.0f + v};
    const float uv[2] = {0.25f * v, 0.5f * v};
    std::memcpy(&bytes[v * 24 + 4], position, sizeof position);
    std::memcpy(&bytes[v * 24 + 16], uv, sizeof uv);
  }
  buffer->writeData(0, bytes.size(), bytes.data(), true);
  data.vertexBufferBinding->setBinding(0, buffer);

  std::vector<Ogre::Vector3> positions;
  ASSERT_TRUE(ReadPositions(data, positions));
  EXPECT_EQ(positions, (std::vector<Ogre::Vector3>{{2, 3, 4}, {3, 4, 5}}));
  std::vector<Ogre::Vector2> uvs;
  ASSERT_TRUE(ReadTextureCoordinates(data, uvs));
  EXPECT_EQ(uvs, (std::vector<Ogre::Vector2>{{0.25f, 0.5f}, {0.5f, 1.0f}}));

  // Without the element, or with one of another type: nothing, and the lists left empty.
  declaration->removeElement(Ogre::VES_TEXTURE_COORDINATES, 0);
  declaration->addElement(0, 16, Ogre::VET_FLOAT1, Ogre::VES_TEXTURE_COORDINATES, 0);
  EXPECT_FALSE(ReadTextureCoordinates(data, uvs));
  EXPECT_TRUE(uvs.empty());
  declaration->removeElement(Ogre::VES_POSITION);
  EXPECT_FALSE(ReadPositions(data, positions));
  EXPECT_TRUE(positions.empty());
}

}  // namespace
