// The list and its iterator: where Insert, Append and Delete put nodes and iterators, walking and
// indexing, and calls outside their preconditions, which do nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kstc9502.h"

namespace {

int values[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

void* Value(int n) {
  return &values[n];
}

// The stored values from head to tail, as digits ("0123").
std::string Forward(CSList& list) {
  std::string text;
  CSListIterator it(list);
  for (; it.IsValid(); it.GetNext()) text += static_cast<char>('0' + *static_cast<int*>(list.Peek(it)));
  return text;
}

// The stored values from tail to head.
std::string Backward(CSList& list) {
  std::string text;
  CSListIterator it(list);
  for (it.Tail(); it.IsValid(); it.GetPrev())
    text += static_cast<char>('0' + *static_cast<int*>(list.Peek(it)));
  return text;
}

// A list holding 0, 1, ... n - 1.
void Fill(CSList& list, int n) {
  CSListIterator it(list);
  for (int value = 0; value < n; ++value) {
    ASSERT_EQ(list.Append(it, Value(value)), 0);
    it.Tail();
  }
}

int ValueAt(CSList& list, CSListIterator& it) {
  void* data = list.Peek(it);
  return data == nullptr ? -1 : *static_cast<int*>(data);
}

TEST(Lists, EmptyList) {
  CSList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.IsEmpty(), 1);
  CSListIterator it(list);
  EXPECT_EQ(it.IsValid(), 0);
  EXPECT_EQ(it.Ord(), -1);
  EXPECT_EQ(it.IsHead(), 1);  // on no node of an empty list: both head and tail
  EXPECT_EQ(it.IsTail(), 1);
  EXPECT_EQ(list.Peek(it), nullptr);
  EXPECT_EQ(list.Get(it), nullptr);
  EXPECT_EQ(it.Tail().Ord(), -1);
}

TEST(Lists, InsertAndAppendOntoAnEmptyListMoveTheIteratorOntoTheNode) {
  for (int append = 0; append < 2; ++append) {
    CSList list;
    CSListIterator it;  // no list at all
    ASSERT_EQ(append ? list.Append(it, Value(5)) : list.Insert(it, Value(5)), 0);
    EXPECT_EQ(it.IsValid(), 1);
    EXPECT_EQ(it.Ord(), 0);
    EXPECT_EQ(it.IsHead(), 1);
    EXPECT_EQ(it.IsTail(), 1);
    EXPECT_EQ(ValueAt(list, it), 5);
    EXPECT_EQ(list.Count(), 1);
  }
}

struct PlacementCase {
  int number;
  bool append;    // Append, else Insert
  long position;  // where the iterator stands in the list 0 1 2
  const char* contents;
  long ordinal_after;  // of the iterator, which stays on its node
};

const PlacementCase kPlacementCases[] = {
    {1, false, 0, "7012", 1},  // before the head: the new head
    {2, false, 1, "0712", 2}, {3, false, 2, "0172", 3}, {4, true, 0, "0712", 0},
    {5, true, 1, "0172", 1},  {6, true, 2, "0127", 2},  // after the tail: the new tail
};

TEST(Lists, InsertGoesBeforeAndAppendAfterTheIteratorsNode) {
  for (const PlacementCase& test : kPlacementCases) {
    CSList list;
    Fill(list, 3);
    CSListIterator it(list);
    it[test.position];
    int standing_on = ValueAt(list, it);
    ASSERT_EQ(test.append ? list.Append(it, Value(7)) : list.Insert(it, Value(7)), 0)
        << "case " << test.number;
    EXPECT_EQ(Forward(list), test.contents) << "case " << test.number;
    std::string reversed(test.contents);
    reversed.assign(reversed.rbegin(), reversed.rend());
    EXPECT_EQ(Backward(list), reversed) << "case " << test.number;
    EXPECT_EQ(list.Count(), 4) << "case " << test.number;
    EXPECT_EQ(ValueAt(list, it), standing_on) << "case " << test.number << ": the iterator moved";
    EXPECT_EQ(it.Ord(), test.ordinal_after) << "case " << test.number;
  }
}

struct DeleteCase {
  int number;
  int length;
  long position;
  const char* contents;
  int value_after;  // where the iterator stands afterwards (-1: no node)
  long ordinal_after;
};

const DeleteCase kDeleteCases[] = {
    {1, 1, 0, "", -1, -1},  // the only node
    {2, 3, 0, "12", 1, 0},  // the head: on to the next, ordinal stays 0
    {3, 3, 1, "02", 2, 1},  // a middle node: on to the next, ordinal unchanged
    {4, 3, 2, "01", 1, 1},  // the tail: back to the new tail, ordinal - 1
};

TEST(Lists, DeleteMovesTheIteratorToANeighbour) {
  for (const DeleteCase& test : kDeleteCases) {
    CSList list;
    Fill(list, test.length);
    CSListIterator it(list);
    it[test.position];
    list.Delete(it);
    EXPECT_EQ(Forward(list), test.contents) << "case " << test.number;
    EXPECT_EQ(list.Count(), test.length - 1) << "case " << test.number;
    EXPECT_EQ(ValueAt(list, it), test.value_after) << "case " << test.number;
    EXPECT_EQ(it.Ord(), test.ordinal_after) << "case " << test.number;
    if (test.number == 4) {
      EXPECT_EQ(it.IsTail(), 1);
      it.GetNext();  // from the tail: no node, -1
      EXPECT_EQ(it.IsValid(), 0);
      EXPECT_EQ(it.Ord(), -1);
    }
  }
}

TEST(Lists, GetReturnsTheStoredPointerAndDeletes) {
  CSList list;
  Fill(list, 3);
  CSListIterator it(list);
  EXPECT_EQ(list.Get(it), Value(0));
  EXPECT_EQ(list.Get(it), Value(1));
  EXPECT_EQ(Forward(list), "2");
  EXPECT_EQ(list.Get(it), Value(2));
  EXPECT_EQ(list.IsEmpty(), 1);
  EXPECT_EQ(values[2], 2);  // the stored pointers are the caller's
}

TEST(Lists, WalkingBothWays) {
  CSList list;
  Fill(list, 3);
  CSListIterator it(list);
  it.GetNext();
  it.GetNext();
  EXPECT_EQ(ValueAt(list, it), 2);
  EXPECT_EQ(it.Ord(), 2);
  EXPECT_EQ(it.IsTail(), 1);
  it.GetPrev();
  EXPECT_EQ(it.Ord(), 1);
  it.GetPrev();
  EXPECT_EQ(it.IsHead(), 1);
  it.GetPrev();  // before the head: no node
  EXPECT_EQ(it.IsValid(), 0);
  EXPECT_EQ(it.Ord(), -1);
  EXPECT_EQ(it.Head().Ord(), 0);
  EXPECT_EQ(it.Tail().Ord(), 2);

  CSListIterator copy(it);
  EXPECT_EQ(ValueAt(list, copy), 2);
  CSListIterator assigned;
  assigned = it;
  assigned = assigned;
  EXPECT_EQ(assigned.Ord(), 2);
  assigned.Initialize(list);
  EXPECT_EQ(assigned.Ord(), 0);
}

struct IndexCase {
  int number;
  long from;  // the ordinal the iterator stands on first (-1: on no node)
  long n;
  int value_after;  // -1: no node
  long ordinal_after;
};

// On a list of 3: neighbours step once, anything else walks from the head; n = Count() leaves no
// node with ordinal n; n outside 0..Count() does nothing.
const IndexCase kIndexCases[] = {
    {1, 0, 0, 0, 0},   {2, 0, 1, 1, 1},   {3, 0, 2, 2, 2},     {4, 0, 3, -1, 3},  {5, 2, 1, 1, 1},
    {6, 2, 3, -1, 3},  {7, 1, 0, 0, 0},   {8, -1, 2, 2, 2},    {9, -1, 3, -1, 3}, {10, 1, 4, 1, 1},
    {11, 1, -1, 1, 1}, {12, 0, -1, 0, 0}, {13, -1, 7, -1, -1},
};

TEST(Lists, IndexingAnIterator) {
  for (const IndexCase& test : kIndexCases) {
    CSList list;
    Fill(list, 3);
    CSListIterator it(list);
    if (test.from < 0) {
      it.Tail();
      it.GetNext();
    } else {
      it[test.from];
    }
    CSListIterator& result = it[test.n];
    EXPECT_EQ(&result, &it) << "case " << test.number;
    EXPECT_EQ(ValueAt(list, it), test.value_after) << "case " << test.number;
    EXPECT_EQ(it.Ord(), test.ordinal_after) << "case " << test.number;
  }
}

// --- Calls outside their preconditions do nothing -------------------------------------------------

TEST(Lists, IteratorOnNoNodeDoesNothing) {
  CSList list;
  Fill(list, 2);
  CSListIterator it(list);
  it.Tail();
  it.GetNext();  // past the tail
  ASSERT_EQ(it.IsValid(), 0);
  it.GetNext();
  EXPECT_EQ(it.Ord(), -1);
  it.GetPrev();
  EXPECT_EQ(it.Ord(), -1);
  EXPECT_EQ(it.IsValid(), 0);
  list.Delete(it);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Insert(it, Value(9)), CSList_ErrNoNode);
  EXPECT_EQ(list.Append(it, Value(9)), CSList_ErrNoNode);
  EXPECT_EQ(Forward(list), "01");

  CSListIterator unattached;
  EXPECT_EQ(unattached.Head().Ord(), -1);
  unattached.GetNext();
  EXPECT_EQ(unattached.IsValid(), 0);
  EXPECT_EQ(unattached.IsHead(), 0);
  EXPECT_EQ(unattached[0].Ord(), -1);
}

TEST(Lists, IteratorOfAnotherListDoesNothing) {
  CSList list, other;
  Fill(list, 2);
  Fill(other, 3);
  CSListIterator foreign(other);
  list.Delete(foreign);
  EXPECT_EQ(list.Get(foreign), nullptr);
  EXPECT_EQ(list.Peek(foreign), nullptr);
  EXPECT_EQ(list.Insert(foreign, Value(9)), CSList_ErrNoNode);
  EXPECT_EQ(list.Append(foreign, Value(9)), CSList_ErrNoNode);
  EXPECT_EQ(Forward(list), "01");
  EXPECT_EQ(Forward(other), "012");
  EXPECT_EQ(foreign.Ord(), 0);
}

// An iterator whose node another iterator deleted is stale: it stands on no live node, so it
// reads nothing and changes nothing (the node's memory is gone).
TEST(Lists, IteratorOnADeletedNodeDoesNothing) {
  CSList list;
  Fill(list, 3);
  CSListIterator stale(list);
  stale[1];
  CSListIterator deleter(list);
  deleter[1];
  list.Delete(deleter);
  EXPECT_EQ(stale.IsValid(), 0);
  EXPECT_EQ(list.Peek(stale), nullptr);
  list.Delete(stale);
  EXPECT_EQ(list.Insert(stale, Value(9)), CSList_ErrNoNode);
  stale.GetNext();
  stale.GetPrev();
  EXPECT_EQ(stale.Ord(), 1);
  EXPECT_EQ(Forward(list), "02");
  EXPECT_EQ(stale[2].Ord(), 2);  // indexing walks from the head and recovers
  EXPECT_EQ(stale.IsTail(), 0);
  EXPECT_EQ(stale[1].IsTail(), 1);
}

TEST(Lists, IteratorOfADestroyedListDoesNothing) {
  CSListIterator orphan;
  {
    CSList list;
    Fill(list, 2);
    orphan.Initialize(list);
    orphan.GetNext();
  }
  EXPECT_EQ(orphan.IsValid(), 0);
  EXPECT_EQ(orphan.IsHead(), 0);
  EXPECT_EQ(orphan.IsTail(), 0);
  orphan.GetNext();
  orphan.Head();
  orphan.Tail();
  orphan[0];
  EXPECT_EQ(orphan.Ord(), 1);
}

}  // namespace
