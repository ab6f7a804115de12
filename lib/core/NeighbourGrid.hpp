#ifndef QUILLON_NEIGHBOURGRID_HPP
#define QUILLON_NEIGHBOURGRID_HPP

#include <cmath>
#include <cstdint>

#include "core/Point3D.hpp"

// Points of items 0 .. capacity-1 binned into cubic cells, so that every item
// within one cell size of a point is found among the 27 cells around it.
// Cells are hashed into a bucket table twice as long as the item count, so
// memory grows with the number of items, never with the volume they span.
// Items with a non-finite coordinate sit in one extra bucket that every query
// visits. Nothing is allocated after allocate().
class NeighbourGrid {
 public:
  NeighbourGrid() = default;
  ~NeighbourGrid();
  NeighbourGrid(const NeighbourGrid&) = delete;
  NeighbourGrid& operator=(const NeighbourGrid&) = delete;

  // Room for items 0 .. capacity-1, cells of cellSize Å; the grid is empty.
  void allocate(int capacity, double cellSize);
  // Removes every item.
  void clear();
  // Removes every item and sets a new cell size (Å).
  void clear(double newCellSize);
  // Adds an item that is not in the grid (cheapest in decreasing item order).
  void insert(int item, const Point3D& p);
  // Moves an item that is in the grid to the cell of p (nothing when the
  // cell is the same).
  void update(int item, const Point3D& p);
  bool contains(int item) const { return bucketOf[item] >= 0; }

  double getCellSize() const { return cellSize; }
  int getCapacity() const { return capacity; }
  // Bytes held by the grid's tables.
  size_t memoryBytes() const;

  // Calls visit(item, position) for every item in the 27 cells around p and
  // every item with a non-finite position, each once, with the position the
  // item was last binned at. For a non-finite p it visits every item and
  // returns false.
  template <class Visit>
  bool forEachNear(const Point3D& p, Visit visit) const {
    CellKey c;
    if (!cellOf(p, &c)) {
      for (int b = 0; b <= numberOfBuckets; b++)
        for (int k = head[b]; k >= 0; k = entries[k].next) visit(k, entries[k].position);
      return false;
    }
    for (int dx = -1; dx <= 1; dx++)
      for (int dy = -1; dy <= 1; dy++)
        for (int dz = -1; dz <= 1; dz++) {
          const CellKey t{c.x + dx, c.y + dy, c.z + dz};
          for (int k = head[bucketOfCell(t)]; k >= 0;) {
            const Entry& e = entries[k];
            if (e.cell.x == t.x && e.cell.y == t.y && e.cell.z == t.z) visit(k, e.position);
            k = e.next;
          }
        }
    for (int k = head[numberOfBuckets]; k >= 0; k = entries[k].next) visit(k, entries[k].position);
    return true;
  }

 private:
  struct CellKey {
    int32_t x, y, z;
  };
  // Cell coordinates are clamped far outside any structure, which keeps
  // neighbouring cells neighbours; false for a non-finite point.
  static constexpr double CELL_CLAMP = 1 << 24;

  bool cellOf(const Point3D& p, CellKey* c) const {
    const double fx = std::floor(p.x * inverseCellSize), fy = std::floor(p.y * inverseCellSize),
                 fz = std::floor(p.z * inverseCellSize);
    if (!(std::isfinite(fx) && std::isfinite(fy) && std::isfinite(fz))) return false;
    c->x = (int32_t)clampCell(fx);
    c->y = (int32_t)clampCell(fy);
    c->z = (int32_t)clampCell(fz);
    return true;
  }
  static double clampCell(double f) {
    return f < -CELL_CLAMP ? -CELL_CLAMP : (f > CELL_CLAMP ? CELL_CLAMP : f);
  }
  int bucketOfCell(const CellKey& c) const {
    const uint32_t h =
        ((uint32_t)c.x * 73856093u) ^ ((uint32_t)c.y * 19349663u) ^ ((uint32_t)c.z * 83492791u);
    return (int)(h & bucketMask);
  }
  void release();
  void link(int item, int bucket);
  void unlink(int item);

  // What a query reads of an item, kept together.
  struct Entry {
    Point3D position;  // Å, where the item was binned
    CellKey cell;
    int next;  // next item of the bucket, -1 at the end
  };

  int capacity = 0;
  double cellSize = 0.0;         // Å
  double inverseCellSize = 0.0;  // 1/Å
  int numberOfBuckets = 0;       // a power of two; bucket numberOfBuckets holds non-finite items
  uint32_t bucketMask = 0;
  int* head = nullptr;       // numberOfBuckets + 1 list heads
  Entry* entries = nullptr;  // per item
  int* prevItem = nullptr;   // per item: previous in its bucket, -1 at the head
  int* bucketOf = nullptr;   // per item: its bucket, -1 when not in the grid
};

#endif
