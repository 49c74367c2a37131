// CSList: a doubly linked list of untyped pointers whose nodes are memory objects of their own,
// and CSListIterator, a position in such a list. The list never owns or frees the stored pointers.
#pragma once

#include "csexport.h"

class CSListIterator;

// A list node could not be made or locked (or the iterator does not stand where it must).
constexpr long CSList_ErrNoNode = -3;

// A node: 16 bytes in a memory object of its own (see the source).
struct CSListNode;

class CSList {
public:
  KSTC9502_API CSList();
  // Deletes every node, head first; the stored pointers are left alone.
  KSTC9502_API ~CSList();
  CSList(const CSList&) = delete;
  CSList& operator=(const CSList&) = delete;

  // A new node holding data before the iterator's node (it, in, out). Returns 0 or -3.
  KSTC9502_API long Insert(CSListIterator& it, void* data);
  // A new node holding data after the iterator's node (it, in, out). Returns 0 or -3.
  KSTC9502_API long Append(CSListIterator& it, void* data);
  // Removes the iterator's node; the iterator moves to a neighbour (see the source).
  KSTC9502_API void Delete(CSListIterator& it);
  // The iterator's stored pointer, then Delete; NULL when the iterator stands on no node.
  KSTC9502_API void* Get(CSListIterator& it);
  // The iterator's stored pointer; NULL when the iterator stands on no node.
  KSTC9502_API void* Peek(CSListIterator& it);
  KSTC9502_API long Count();
  KSTC9502_API int IsEmpty();  // 1 when the count is 0

private:
  friend class CSListIterator;
  friend class CSMemCollection;  // keeps its blocks here and finds their nodes without a walk
  // True when it belongs to this list and stands on one of its live nodes.
  bool m_StandsOnNode(const CSListIterator& it);
  // Node-level work for the collection; none of these walks looks anything up per step.
  CSListNode* m_InsertAtHead(void* data);    // the new head node, NULL when none can be made
  void m_Unlink(CSListNode* node);           // removes and destroys one of this list's nodes
  CSListNode* m_FindNode(const void* data);  // the first node holding data, NULL when none
  bool m_HoldsNode(const CSListNode* node);  // one look-up
  CSListNode* m_HeadNode() { return head_; }
  static CSListNode* m_NextNode(const CSListNode* node);
  static void* m_NodeData(const CSListNode* node);
  CSListNode* m_MakeNode(void* data);
  void m_DestroyNode(CSListNode* node);
  // Where Insert and Append put the new node.
  enum class NodeSide { BeforeIterator, AfterIterator };
  long m_AddNode(CSListIterator& it, void* data, NodeSide side);

  CSListNode* head_;
  CSListNode* tail_;
  long count_;
};

class CSListIterator {
public:
  // No list, no node, ordinal -1.
  KSTC9502_API CSListIterator();
  // On the list's head (ordinal 0, or -1 when the list is empty).
  KSTC9502_API CSListIterator(CSList& list);
  KSTC9502_API CSListIterator(const CSListIterator& other);
  KSTC9502_API CSListIterator& operator=(const CSListIterator& other);
  KSTC9502_API ~CSListIterator();

  KSTC9502_API void Initialize(CSList& list);
  // To the head (ordinal 0, -1 when empty) or the tail (ordinal count - 1).
  KSTC9502_API CSListIterator& Head();
  KSTC9502_API CSListIterator& Tail();
  // One node on (ordinal + 1; past the tail no node and -1) or back (ordinal - 1). Nothing when
  // the iterator stands on no node.
  KSTC9502_API void GetNext();
  KSTC9502_API void GetPrev();
  // To the node of ordinal n (0 to Count(); Count() leaves it on no node with ordinal n). Nothing
  // for any other n.
  KSTC9502_API CSListIterator& operator[](long n);
  KSTC9502_API int IsValid();  // 1 when on a node
  KSTC9502_API int IsHead();   // 1 on the head (also on no node of an empty list)
  KSTC9502_API int IsTail();
  KSTC9502_API long Ord();

private:
  friend class CSList;
  // The list when it is live, else NULL.
  CSList* m_LiveList() const;
  // True when the iterator's node is a live node of its live list.
  bool m_OnLiveNode() const;

  CSList* list_;
  CSListNode* node_;  // NULL: none
  long ordinal_;      // 0-based; -1 when there is none
};
