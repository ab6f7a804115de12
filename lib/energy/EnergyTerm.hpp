#ifndef QUILLON_ENERGYTERM_HPP
#define QUILLON_ENERGYTERM_HPP

#include "state/Move.hpp"

// One term of a system's energy, in kT. A term owns its two accumulators:
// the value of the trial state (the coordinates as the last move left them)
// and the value of the accepted state. A move's change is computed as
// accepted - (the move's contributions before) + (after), each side by one
// function templated on the state it reads (Old: the accepted coordinates);
// accept and reject then make the two values equal again.
class EnergyTerm {
 public:
  EnergyTerm(const char* name, Part part) : name_(name), part_(part) {}
  virtual ~EnergyTerm() = default;
  EnergyTerm(const EnergyTerm&) = delete;
  EnergyTerm& operator=(const EnergyTerm&) = delete;

  const char* name() const { return name_; }
  // The part whose energy the term belongs to (RnaProtein: the interface).
  Part part() const { return part_; }
  // Whether a move of the part moved can change the term.
  bool concerns(Part moved) const { return part_ == moved || part_ == Part::RnaProtein; }

  double value() const { return trial_; }
  double acceptedValue() const { return accepted_; }

  // The trial value from a full pass over the current coordinates. A term
  // may read values it keeps from earlier passes and moves (exactly the
  // values it would compute) instead of computing them again.
  virtual void computeTotal() = 0;
  // Drops whatever the term keeps from earlier passes and moves, so that its
  // next full pass computes every value from the coordinates alone (the
  // checks of a run and of the tests).
  virtual void forgetKeptValues() {}
  // The trial value after move, from the accepted one.
  virtual void computeChange(const Move& move) = 0;
  // The changes of a move are computed stage by stage, in list order within a
  // stage: a term that records what other terms read (the excluded volume's
  // contacts) comes first. Sums always follow the list order.
  virtual int evaluationStage() const { return 1; }
  // Whether the term's change reads only the moved records, their chain
  // neighbours and partners fixed in advance (no search for neighbours in
  // space): the cheap terms, which the two-stage acceptance tests first.
  virtual bool isLocal() const { return false; }
  // The move's trial state becomes the accepted one, or is discarded; a term
  // that keeps more of the accepted state than its value updates it here.
  virtual void accept() { accepted_ = trial_; }
  virtual void reject() { trial_ = accepted_; }
  // Prints the term's lines of the energy report on standard error.
  virtual void report() const = 0;
  // Whether the term restrains the structure to what a user asked for
  // (pairs, distances, a sphere, clashes) rather than scoring it with the
  // statistical potentials; scores show the two kinds apart.
  virtual bool isRestraint() const { return false; }

 protected:
  double trial_ = 0.0;     // kT
  double accepted_ = 0.0;  // kT

 private:
  const char* name_;
  Part part_;
};

#endif
