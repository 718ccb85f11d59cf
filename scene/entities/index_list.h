// The triangle lists of the entity managers' records (scene/entities/entity_record.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace Ogre {
class IndexData;
}

// A triangle list of indices into the vertex buffer of a batch's merged entity: 16 bits an
// index while every index fits (a 16-bit batch never holds one above 65535), 32 bits once one
// does not (the batch of an entity with more than 65535 vertices). Thousands of trees keep
// one list per level of detail: half the width halves what they hold.
class TIndexList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const uint32_t*;
    using reference = uint32_t;

    const_iterator(const TIndexList* list, size_t at) : m_List(list), m_At(at) {}
    uint32_t operator*() const { return (*m_List)[m_At]; }
    const_iterator& operator++() {
      ++m_At;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++m_At;
      return before;
    }
    bool operator==(const const_iterator& other) const { return m_At == other.m_At && m_List == other.m_List; }
    bool operator!=(const const_iterator& other) const { return !(*this == other); }

   private:
    const TIndexList* m_List;
    size_t m_At;
  };

  using iterator = const_iterator;
  using value_type = uint32_t;

  TIndexList() = default;
  TIndexList(std::initializer_list<uint32_t> values);

  size_t size() const { return m_Wide ? m_Wides.size() : m_Narrows.size(); }
  bool empty() const { return size() == 0; }
  uint32_t operator[](size_t i) const { return m_Wide ? m_Wides[i] : m_Narrows[i]; }
  uint32_t front() const { return (*this)[0]; }
  uint32_t back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  bool IsWide() const { return m_Wide; }

  void clear();
  void reserve(size_t count);
  // Goes over to 32 bits an index when `index` needs them.
  void push_back(uint32_t index);
  // Lets go of the room reserved beyond the list's size.
  void shrink_to_fit();
  void swap(TIndexList& other) noexcept;
  // Appends every index to `out`.
  void AppendTo(std::vector<uint32_t>& out) const;

  friend bool operator==(const TIndexList& a, const TIndexList& b);
  friend bool operator!=(const TIndexList& a, const TIndexList& b) { return !(a == b); }

 private:
  std::vector<uint16_t> m_Narrows;
  std::vector<uint32_t> m_Wides;
  bool m_Wide = false;
};

// The triangle list of `data` plus `base` (none without data).
void ReadIndexList(const Ogre::IndexData* data, uint32_t base, TIndexList& out);
