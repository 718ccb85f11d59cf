/*
 * Keeps triangle indices in one of two vectors, 16 or 32 bits wide, with m_Wide telling which is
 * in use while the other stays empty. A list starts narrow, push_back moves it over at the first
 * index above 65535, and clear makes it narrow again. ReadIndexList fills such a list from an
 * engine index buffer, shifted by the caller's base.
 */
#include "scene/entities/index_list.h"

#include "engine/geometry/buffer_reading.h"

#include <algorithm>
#include <limits>
#include <utility>

TIndexList::TIndexList(std::initializer_list<uint32_t> values) {
  reserve(values.size());
  for (uint32_t value : values) push_back(value);
}

void TIndexList::clear() {
  m_Narrows.clear();
  m_Wides.clear();
  m_Wide = false;
}

void TIndexList::reserve(size_t count) {
  if (m_Wide) {
    m_Wides.reserve(count);
  } else {
    m_Narrows.reserve(count);
  }
}

void TIndexList::push_back(uint32_t index) {
  if (!m_Wide && index > std::numeric_limits<uint16_t>::max()) {
    // The narrow capacity carries over, so room reserved before the switch still serves the pushes
    // after it.
    m_Wides.reserve(std::max(m_Narrows.capacity(), m_Narrows.size() + 1));
    m_Wides.assign(m_Narrows.begin(), m_Narrows.end());
    std::vector<uint16_t>().swap(m_Narrows);
    m_Wide = true;
  }
  if (m_Wide) {
    m_Wides.push_back(index);
  } else {
    m_Narrows.push_back(static_cast<uint16_t>(index));
  }
}

void TIndexList::shrink_to_fit() {
  m_Narrows.shrink_to_fit();
  m_Wides.shrink_to_fit();
}

void TIndexList::swap(TIndexList& other) noexcept {
  m_Narrows.swap(other.m_Narrows);
  m_Wides.swap(other.m_Wides);
  std::swap(m_Wide, other.m_Wide);
}

void TIndexList::AppendTo(std::vector<uint32_t>& out) const {
  if (m_Wide) {
    out.insert(out.end(), m_Wides.begin(), m_Wides.end());
  } else {
    out.insert(out.end(), m_Narrows.begin(), m_Narrows.end());
  }
}

bool operator==(const TIndexList& a, const TIndexList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

void ReadIndexList(const Ogre::IndexData* data, uint32_t base, TIndexList& out) {
  out.clear();
  if (!data) return;
  const std::vector<uint32_t> indices = ReadIndices(*data);
  out.reserve(indices.size());
  // The sum decides the width: with a base of 65000, index 600 becomes 65600 and turns the list
  // wide.
  for (uint32_t index : indices) out.push_back(base + index);
}
