// Strict-mockable versions of the server's interfaces, for tests that check the exact
// calls a tag makes.
#pragma once

#include <gmock/gmock.h>

#include "host_interface.h"

namespace cfxtest {

class MockStringSet : public CCFXStringSet {
 public:
  MOCK_METHOD(void, ReservedStringSetSlot0, (), (override));
  MOCK_METHOD(void, ReservedStringSetSlot1, (), (override));
  MOCK_METHOD(void, ReservedStringSetSlot2, (), (override));
  MOCK_METHOD(void, ReservedStringSetSlot3, (), (override));
  MOCK_METHOD(int, GetIndexForString, (const char* string), (override));
};

class MockQuery : public CCFXQuery {
 public:
  MOCK_METHOD(void, ReservedQuerySlot0, (), (override));
  MOCK_METHOD(void, ReservedQuerySlot1, (), (override));
  MOCK_METHOD(int, GetRowCount, (), (override));
  MOCK_METHOD(CCFXStringSet*, GetColumns, (), (override));
  MOCK_METHOD(const char*, GetData, (int row, int column), (override));
};

class MockRequest : public CCFXRequest {
 public:
  MOCK_METHOD(void, ReservedRequestSlot0, (), (override));
  MOCK_METHOD(int, AttributeExists, (const char* name), (override));
  MOCK_METHOD(const char*, GetAttribute, (const char* name), (override));
  MOCK_METHOD(void, ReservedRequestSlot3, (), (override));
  MOCK_METHOD(CCFXQuery*, GetQuery, (), (override));
  MOCK_METHOD(void, ReservedRequestSlot5, (), (override));
  MOCK_METHOD(void, ReservedRequestSlot6, (), (override));
  MOCK_METHOD(void, SetVariable, (const char* name, const char* value), (override));
  MOCK_METHOD(void, ReservedRequestSlot8, (), (override));
  MOCK_METHOD(int, Debug, (), (override));
  MOCK_METHOD(void, WriteDebug, (const char* output), (override));
  MOCK_METHOD(void, ReservedRequestSlot11, (), (override));
  MOCK_METHOD(void, ThrowException, (const char* title, const char* diagnostic), (override));
  MOCK_METHOD(void, ReThrowException, (CCFXException * exception), (override));
};

// A server exception object for mocks to raise; only its address matters.
class FakeServerException : public CCFXException {};

// Runs body and gives the server exception pointer that left it, or null when it
// returned normally.
template <typename Body>
CCFXException* CaughtServerException(Body body) {
  try {
    body();
  } catch (CCFXException* exception) {
    return exception;
  }
  return nullptr;
}

}  // namespace cfxtest
