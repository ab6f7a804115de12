/*
 * Histogram loading: initialize always reports its path through fatal, while the parsing,
 * grid-allocation and scaling members leave the histogram unchanged and the 3D store loads
 * nothing.
 */
#include "Histogram.hpp"

#include "Error.hpp"

// The path fills the %s of the printf-style message.
void Histogram::initialize(const char* path) { fatal("not yet implemented: %s\n", path); }
void Histogram1D::init_data_strc(FILE*, const char*) {}
void Histogram1D::load_data_lines(FILE*, const char*) {}
void Histogram2D::init_data_strc(FILE*, const char*) {}
void Histogram2D::load_data_lines(FILE*, const char*) {}
void Histogram2D::scale(float) {}
void Histogram3D::init_data_strc(FILE*, const char*) {}
void Histogram3D::load_data_lines(FILE*, const char*) {}
void Histogram3D::scale(float) {}
void Histogram3D::allocate_grid() {}
Histograms3D_ReadAndStore::Histograms3D_ReadAndStore(const char*) {}
Histograms3D_ReadAndStore::~Histograms3D_ReadAndStore() {}
// Any name gives nullptr.
Histogram3D* Histograms3D_ReadAndStore::getHistogramPtrByName(const char*) { return nullptr; }
