// Compressed texture containers (PVR3, DDS, KTX 1.1) rewritten at byte level: the top
// mipmap levels are dropped so that the second level becomes the first, without decoding
// any pixel data. Every header field, count and length is checked against the end of the
// data; a truncated or inconsistent container is logged and gives no stream.
#pragma once

#include <OgreDataStream.h>

#include <cstdint>
#include <string>

// Drops the top `count` levels of a PVR3 file (PVRTC 2 or 4 bpp). `stream` may be positioned
// anywhere. Raises Ogre::InvalidParametersException for a file that is not PVR3, for a count
// that would leave no level, and for another pixel format. Returns null (logged) for a
// truncated or inconsistent file.
Ogre::DataStreamPtr removeTopMipMapsFromPVR3(const Ogre::DataStreamPtr& stream, uint32_t count);

// Drops up to `count` top levels of a DDS file with a DXT or ATC code (never the last level).
// Any other file comes back as an unchanged copy. Returns null (logged) for a DXT or ATC file
// whose levels do not fit in the data.
Ogre::DataStreamPtr removeTopMipMapsFromDDS(const Ogre::DataStreamPtr& stream, uint32_t count);

// Drops the top `count` levels of a KTX 1.1 file (at least one level stays; level sizes are
// those of ETC1 data). Returns null when the stream is not KTX 1.1 of this byte order, and
// (logged) when its levels do not fit in the data.
Ogre::DataStreamPtr removeTopMipMapsFromKTX(const Ogre::DataStreamPtr& stream, uint32_t count);

// Reads the pixel size from the 64-byte KTX 1.1 header and restores the stream position.
// False for a stream that is not KTX 1.1 of this byte order.
bool getKTXImageSize(const Ogre::DataStreamPtr& stream, uint32_t& width, uint32_t& height);

// Checks that the levels a DDS, KTX 1.1 or PVR3 container declares lie within the data, as
// far as its header tells (a DDS file is checked for its levels in DXT and ATC codes, in
// the block-compressed formats of the extended header and in plain pixels of 8 to 128
// bits, for its header only in any other format; other files are not checked). Leaves the
// stream at its start. False means the file is truncated or inconsistent; `reason` then
// tells why in words ("its DDS header declares 65536 x 65536 pixels ... but the file holds
// 0 bytes of image data").
bool checkTextureContainer(const Ogre::DataStreamPtr& stream, std::string& reason);
