/*
 * Keeps items in hashed buckets, each bucket a doubly linked list through entries[].next and
 * prevItem. allocate() sizes the shared tables and empties them, so it must come before any other
 * call. insert() bins a point and links the item in increasing item order. update() relinks only
 * when the cell changes. unlink() splices through prevItem, and bucketOf[item] == -1 marks an item
 * as absent.
 */
#include "core/NeighbourGrid.hpp"

#include <new>

#include "core/Error.hpp"

NeighbourGrid::~NeighbourGrid() { release(); }

void NeighbourGrid::release() {
  delete[] head;
  delete[] entries;
  delete[] prevItem;
  delete[] bucketOf;
  head = prevItem = bucketOf = nullptr;
  entries = nullptr;
}

void NeighbourGrid::allocate(int capacityIn, double cellSizeIn) {
  if (capacityIn < 0 || !(cellSizeIn > 0.0))
    fatal("NeighbourGrid::allocate(int, double): capacity %d and cell size %lf must be positive\n",
          capacityIn, cellSizeIn);
  // Frees any earlier tables first, so that calling allocate() again does not leak them.
  release();
  capacity = capacityIn;
  cellSize = cellSizeIn;
  inverseCellSize = 1.0 / cellSizeIn;
  // The table starts at 16 buckets and doubles until it is at least twice the capacity, which
  // keeps it a power of two for bucketMask. For example, capacity 100 goes 16, 32, 64, 128, 256.
  numberOfBuckets = 16;
  while (numberOfBuckets < 2 * capacity) numberOfBuckets *= 2;
  bucketMask = (uint32_t)numberOfBuckets - 1;
  const size_t n = (size_t)capacity + 1;
  // The extra head slot is the bucket for items with a non-finite coordinate.
  head = new (std::nothrow) int[numberOfBuckets + 1];
  entries = new (std::nothrow) Entry[n];
  prevItem = new (std::nothrow) int[n];
  bucketOf = new (std::nothrow) int[n];
  if (!head || !entries || !prevItem || !bucketOf)
    fatal(" Error in allocating memory for the neighbour grid of %d items\n", capacity);
  clear();
}

void NeighbourGrid::clear() {
  // Entries are left as they are: an empty head and bucketOf == -1 are enough to make every item
  // absent.
  for (int b = 0; b <= numberOfBuckets; b++) head[b] = -1;
  for (int k = 0; k < capacity; k++) bucketOf[k] = -1;
}

void NeighbourGrid::clear(double newCellSize) {
  if (!(newCellSize > 0.0))
    fatal("NeighbourGrid::clear(double): cell size %lf must be positive\n", newCellSize);
  cellSize = newCellSize;
  inverseCellSize = 1.0 / newCellSize;
  clear();
}

size_t NeighbourGrid::memoryBytes() const {
  return (size_t)(numberOfBuckets + 1) * sizeof(int) +
         (size_t)(capacity + 1) * (sizeof(Entry) + 2 * sizeof(int));
}

void NeighbourGrid::link(int item, int bucket) {
  // Each bucket keeps its items in increasing order, so that a query meets
  // them in increasing runs; filling a grid from the highest item down keeps
  // this at no cost.
  bucketOf[item] = bucket;
  // The walk stops at the first item above this one. It costs nothing when the item is below the
  // current head, as it is when items are inserted in decreasing order.
  int before = -1, after = head[bucket];
  while (after >= 0 && after < item) {
    before = after;
    after = entries[after].next;
  }
  prevItem[item] = before;
  entries[item].next = after;
  if (before >= 0)
    entries[before].next = item;
  else
    head[bucket] = item;
  if (after >= 0) prevItem[after] = item;
}

void NeighbourGrid::unlink(int item) {
  const int b = bucketOf[item];
  const int next = entries[item].next;
  if (prevItem[item] >= 0)
    entries[prevItem[item]].next = next;
  else
    head[b] = next;
  if (next >= 0) prevItem[next] = prevItem[item];
  bucketOf[item] = -1;
}

void NeighbourGrid::insert(int item, const Point3D& p) {
  Entry& e = entries[item];
  e.position = p;
  if (!cellOf(p, &e.cell)) {
    e.cell.x = e.cell.y = e.cell.z = INT32_MIN;
    link(item, numberOfBuckets);
    return;
  }
  link(item, bucketOfCell(e.cell));
}

void NeighbourGrid::update(int item, const Point3D& p) {
  CellKey c;
  const Entry& e = entries[item];
  // The item stays in place only for a finite new point in the same cell. Anything else, including
  // leaving the non-finite bucket, unlinks it and reinserts it, so the item must already be in the
  // grid.
  if (cellOf(p, &c) && bucketOf[item] != numberOfBuckets && c.x == e.cell.x && c.y == e.cell.y &&
      c.z == e.cell.z) {
    entries[item].position = p;
    return;
  }
  unlink(item);
  insert(item, p);
}
