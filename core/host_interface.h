// The server's side of a tag call: the request, query, string-set and exception
// interfaces of the server's native tag interface, declared here as the tags use them.
//
// The server implements and owns every object; a plug-in only calls the operations
// below through their virtual slots, so the one thing that matters is the slot order.
// Every operation is exactly one slot, in the server's published order, on the Itanium
// ABI (Linux) and on the Windows ABI alike. That rules out three things:
//  - a virtual destructor: under the Itanium ABI it takes two slots and would shift
//    every position after it. The tags delete nothing they are handed, so none is needed;
//  - overloaded virtual functions: the Windows ABI groups overloads together in the
//    table, so every slot has a name of its own;
//  - anything but plain types in the signatures: booleans are int (non-zero is true),
//    texts are narrow NUL-terminated const char*, rows and columns are int.
// The slots the tags never call are placeholders; a plug-in must never call them.
//
// These classes live in the global namespace, as the server's own do: the exception
// type in particular is matched by name when a plug-in catches what the server throws.
#pragma once

// What GetIndexForString gives for a string that is not in the set.
constexpr int CFX_STRING_NOT_FOUND = -1;

// The server's exception. Opaque to the tags: a server operation raises a pointer to
// one, the tags catch that pointer and hand it back unchanged with ReThrowException.
// The class is complete and has no virtual function, so every module that catches it
// produces its type information itself (the server exports nothing to link against).
class CCFXException {
 protected:
  CCFXException() = default;
  ~CCFXException() = default;
  CCFXException(const CCFXException&) = default;
  CCFXException& operator=(const CCFXException&) = default;
};

// A set of strings, here the column names of a query in column order.
class CCFXStringSet {
 public:
  virtual void ReservedStringSetSlot0() = 0;
  virtual void ReservedStringSetSlot1() = 0;
  virtual void ReservedStringSetSlot2() = 0;
  virtual void ReservedStringSetSlot3() = 0;
  // Slot 4: the position of the string, from 1, or CFX_STRING_NOT_FOUND.
  virtual int GetIndexForString(const char* string) = 0;

 protected:
  ~CCFXStringSet() = default;
};

// The query the server resolved from the tag's QUERY attribute. Rows and columns count
// from 1.
class CCFXQuery {
 public:
  virtual void ReservedQuerySlot0() = 0;
  virtual void ReservedQuerySlot1() = 0;
  // Slot 2: the number of rows.
  virtual int GetRowCount() = 0;
  // Slot 3: the column names in column order; owned by the server.
  virtual CCFXStringSet* GetColumns() = 0;
  // Slot 4: the cell as text; an empty or null cell gives the empty text.
  virtual const char* GetData(int row, int column) = 0;

 protected:
  ~CCFXQuery() = default;
};

// One tag call. Valid for the duration of the call only.
class CCFXRequest {
 public:
  virtual void ReservedRequestSlot0() = 0;
  // Slot 1: non-zero when the tag call carries the attribute.
  virtual int AttributeExists(const char* name) = 0;
  // Slot 2: the attribute's value; asked only after AttributeExists said yes. The text
  // stays valid and unchanged until the call ends.
  virtual const char* GetAttribute(const char* name) = 0;
  virtual void ReservedRequestSlot3() = 0;
  // Slot 4: the tag's query, or null when the call has none.
  virtual CCFXQuery* GetQuery() = 0;
  virtual void ReservedRequestSlot5() = 0;
  virtual void ReservedRequestSlot6() = 0;
  // Slot 7: sets a page variable; the server copies both texts.
  virtual void SetVariable(const char* name, const char* value) = 0;
  virtual void ReservedRequestSlot8() = 0;
  // Slot 9: non-zero when the page wants debug output.
  virtual int Debug() = 0;
  // Slot 10: adds a line to the debug output; the server copies the text.
  virtual void WriteDebug(const char* output) = 0;
  virtual void ReservedRequestSlot11() = 0;
  // Slot 12: raises the server's exception, a CCFXException pointer, carrying a title
  // and a diagnostic. Never returns.
  virtual void ThrowException(const char* title, const char* diagnostic) = 0;
  // Slot 13: raises the given server exception again, towards the server. Never returns.
  virtual void ReThrowException(CCFXException* exception) = 0;

 protected:
  ~CCFXRequest() = default;
};
