/*
 * The conformer library loads nothing: both random draws return nullptr, both angle-to-bin
 * mappings give bin 0, drawIndex gives 0 and the seed is ignored.
 */
#include "RNAConformers.hpp"

RNAConformers_ReadAndStore::RNAConformers_ReadAndStore(const char*, int, int) {}
void RNAConformers_ReadAndStore::seed_myRand(int64_t) {}
int RNAConformers_ReadAndStore::calc_i_bbAngleEta(double) const { return 0; }
int RNAConformers_ReadAndStore::calc_i_bbAngleTheta(double) const { return 0; }
const RNAConformer* RNAConformers_ReadAndStore::getRandomConformer() { return nullptr; }
const RNAConformer* RNAConformers_ReadAndStore::getRandomConformer(double, double) { return nullptr; }
size_t RNAConformers_ReadAndStore::drawIndex(size_t) { return 0; }
