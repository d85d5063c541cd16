// The server's interfaces as declared: every operation at its table position, one
// slot each, and nothing that would move a slot or the exception's type matching.
#include "host_interface.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace cfxtest {
namespace {

static_assert(!std::has_virtual_destructor_v<CCFXRequest>);
static_assert(!std::has_virtual_destructor_v<CCFXQuery>);
static_assert(!std::has_virtual_destructor_v<CCFXStringSet>);
static_assert(std::is_abstract_v<CCFXRequest> && std::is_abstract_v<CCFXQuery> &&
              std::is_abstract_v<CCFXStringSet>);
// No data members: an object is its table pointer and nothing else.
static_assert(sizeof(CCFXRequest) == sizeof(void*) && sizeof(CCFXQuery) == sizeof(void*) &&
              sizeof(CCFXStringSet) == sizeof(void*));
// The exception has no table of its own to be defined by anyone.
static_assert(!std::is_polymorphic_v<CCFXException>);
static_assert(CFX_STRING_NOT_FOUND == -1);

#if (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)) && !defined(_WIN32)
// Under the Itanium ABI a pointer to a virtual member function holds the byte offset of
// its slot in the table. On x86 the offset plus one sits in the pointer word (an odd
// value marks it virtual); on Arm, whose code addresses may be odd, the pointer word
// holds the offset itself and the low bit of the adjustment word marks it virtual.
template <typename Member>
std::ptrdiff_t SlotOf(Member member) {
  struct {
    std::ptrdiff_t pointer;
    std::ptrdiff_t adjustment;
  } representation;
  static_assert(sizeof member == sizeof representation);
  std::memcpy(&representation, &member, sizeof representation);
#if defined(__aarch64__)
  EXPECT_EQ(representation.adjustment & 1, 1) << "not a virtual member";
  const std::ptrdiff_t offset = representation.pointer;
#else
  EXPECT_EQ(representation.pointer & 1, 1) << "not a virtual member";
  const std::ptrdiff_t offset = representation.pointer - 1;
#endif
  return offset / static_cast<std::ptrdiff_t>(sizeof(void*));
}

TEST(HostInterfaceTest, RequestOperationsSitAtTheirPositions) {
  EXPECT_EQ(SlotOf(&CCFXRequest::ReservedRequestSlot0), 0);
  EXPECT_EQ(SlotOf(&CCFXRequest::AttributeExists), 1);
  EXPECT_EQ(SlotOf(&CCFXRequest::GetAttribute), 2);
  EXPECT_EQ(SlotOf(&CCFXRequest::ReservedRequestSlot3), 3);
  EXPECT_EQ(SlotOf(&CCFXRequest::GetQuery), 4);
  EXPECT_EQ(SlotOf(&CCFXRequest::ReservedRequestSlot5), 5);
  EXPECT_EQ(SlotOf(&CCFXRequest::ReservedRequestSlot6), 6);
  EXPECT_EQ(SlotOf(&CCFXRequest::SetVariable), 7);
  EXPECT_EQ(SlotOf(&CCFXRequest::ReservedRequestSlot8), 8);
  EXPECT_EQ(SlotOf(&CCFXRequest::Debug), 9);
  EXPECT_EQ(SlotOf(&CCFXRequest::WriteDebug), 10);
  EXPECT_EQ(SlotOf(&CCFXRequest::ReservedRequestSlot11), 11);
  EXPECT_EQ(SlotOf(&CCFXRequest::ThrowException), 12);
  EXPECT_EQ(SlotOf(&CCFXRequest::ReThrowException), 13);
}

TEST(HostInterfaceTest, QueryAndStringSetOperationsSitAtTheirPositions) {
  EXPECT_EQ(SlotOf(&CCFXQuery::ReservedQuerySlot0), 0);
  EXPECT_EQ(SlotOf(&CCFXQuery::ReservedQuerySlot1), 1);
  EXPECT_EQ(SlotOf(&CCFXQuery::GetRowCount), 2);
  EXPECT_EQ(SlotOf(&CCFXQuery::GetColumns), 3);
  EXPECT_EQ(SlotOf(&CCFXQuery::GetData), 4);
  EXPECT_EQ(SlotOf(&CCFXStringSet::ReservedStringSetSlot0), 0);
  EXPECT_EQ(SlotOf(&CCFXStringSet::ReservedStringSetSlot3), 3);
  EXPECT_EQ(SlotOf(&CCFXStringSet::GetIndexForString), 4);
}
#endif

}  // namespace
}  // namespace cfxtest
