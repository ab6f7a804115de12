// Readers of the folding input: sequences (FASTA), dot-brackets and distance
// restraints. The files are small: each is read whole and cut into lines, and
// every character of a sequence or a dot-bracket keeps its line and column
// for the messages.
#include "io/SequenceFiles.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Error.hpp"
#include "core/functions.hpp"

namespace {

// --- the text of a file --------------------------------------------------------

// The whole content of the file; kind names it in messages ("sequence file").
std::string readText(const char* kind, const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) fatal("cannot open %s %s: %s\n", kind, path.c_str(), strerror(errno));
  std::string text;
  std::vector<char> buffer(1 << 16);
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), file)) > 0) text.append(buffer.data(), n);
  const bool failed = ferror(file) != 0;
  const int error = errno;
  fclose(file);
  if (failed) fatal("cannot read %s %s: %s\n", kind, path.c_str(), strerror(error));
  return text;
}

struct Line {
  int number = 0;    // 1-based
  std::string text;  // without its line feed
};

std::vector<Line> linesOf(const std::string& text) {
  std::vector<Line> lines;
  size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(Line{++number, text.substr(start, end - start)});
    start = end + 1;
  }
  return lines;
}

// Blanks are ignored around and inside sequence and dot-bracket lines; the
// carriage return of a CRLF line end is one.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Where the first character that is not blank stands; npos on an empty line.
size_t firstContent(const std::string& text) {
  for (size_t k = 0; k < text.size(); ++k)
    if (!isBlank(text[k])) return k;
  return std::string::npos;
}

std::string trimmed(const std::string& text) {
  const size_t first = firstContent(text);
  if (first == std::string::npos) return "";
  size_t end = text.size();
  while (isBlank(text[end - 1])) --end;
  return text.substr(first, end - first);
}

// Empty lines and '#' comment lines say nothing.
bool isContent(const Line& line) {
  const size_t first = firstContent(line.text);
  return first != std::string::npos && line.text[first] != '#';
}

// A character for a message: quoted when printable, its code otherwise.
std::string shown(char c) { return shownCharacter(c); }

// "sequence file F, line L, column C", the start of a message.
std::string at(const char* kind, const std::string& path, int line, int column = 0) {
  std::string text = std::string(kind) + " " + path + ", line " + std::to_string(line);
  if (column > 0) text += ", column " + std::to_string(column);
  return text;
}

// --- sequences and dot-brackets ------------------------------------------------

// A character of a sequence or a dot-bracket and where it stands.
struct Symbol {
  char c = '\0';
  int line = 0;
  int column = 0;  // 1-based, in bytes (a tab is one)
};

// The characters of a sequence or a dot-bracket, blanks left out, and the
// place just after the last one (for "ends before" messages).
struct Run {
  std::vector<Symbol> symbols;
  int endLine = 0;
  int endColumn = 0;

  void add(const Symbol& s) {
    symbols.push_back(s);
    endLine = s.line;
    endColumn = s.column + 1;
  }
};

const char v_dotBracketStart[] = ".()[]{}<>";
const char v_openingBrackets[] = "([{<";
const char v_closingBrackets[] = ")]}>";

// A line whose first character is a dot or a bracket is a dot-bracket line
// (a sequence line starts with a letter; anything else there is refused as a
// character of the one or the other).
bool isDotBracketLine(const Line& line) {
  const size_t first = firstContent(line.text);
  return first != std::string::npos && line.text[first] != '\0' &&
         strchr(v_dotBracketStart, line.text[first]);
}

// A folding program writes the free energy after the dot-bracket, apart
// from it: "((..)) (-3.40)" or "((..)) ( -3.40)". The annotation is cut
// off: a blank, '(', a number, ')' at the end of the line.
void dropEnergyAnnotation(Line& line) {
  std::string& text = line.text;
  size_t end = text.size();
  while (end > 0 && isBlank(text[end - 1])) --end;
  if (end == 0 || text[end - 1] != ')') return;
  const size_t open = text.rfind('(', end - 1);
  if (open == std::string::npos || open == 0 || !isBlank(text[open - 1])) return;
  const std::string inside = text.substr(open + 1, end - 1 - (open + 1));
  char* stop = nullptr;
  const double value = strtod(inside.c_str(), &stop);
  if (stop == inside.c_str() || !std::isfinite(value)) return;
  while (*stop != '\0' && isBlank(*stop)) ++stop;
  if (*stop != '\0') return;
  text.erase(open);
}

// The lines of a sequence or dot-bracket file, energy annotations cut off.
std::vector<Line> structureLinesOf(const std::string& text) {
  std::vector<Line> lines = linesOf(text);
  for (Line& line : lines)
    if (isDotBracketLine(line)) dropEnergyAnnotation(line);
  return lines;
}

// The line's characters from column `from` (0-based) on, blanks left out.
void addSymbols(const Line& line, Run& run, size_t from = 0) {
  for (size_t k = from; k < line.text.size(); ++k)
    if (!isBlank(line.text[k])) run.add(Symbol{line.text[k], line.number, (int)k + 1});
}

// A nucleotide letter as the model takes it (upper case, T as U); '\0' for
// any other character.
char nucleotideOf(char c) {
  switch (toupper((unsigned char)c)) {
    case 'A':
      return 'A';
    case 'C':
      return 'C';
    case 'G':
      return 'G';
    case 'T':
    case 'U':
      return 'U';
    default:
      return '\0';
  }
}

// Watson-Crick A-U and G-C, wobble G-U.
bool canPair(char a, char b) {
  const std::string pair = {a, b};
  return pair == "AU" || pair == "UA" || pair == "GC" || pair == "CG" || pair == "GU" || pair == "UG";
}

// A record of a FASTA file: its name line, its sequence lines and its
// dot-bracket line.
struct Record {
  std::string name;  // after '>', blanks around it removed
  int line = 0;      // of the name
  Run sequence;
  Run dotBracket;
  int dotBracketLine = 0;  // 0 without one
  std::string chain;       // the chain it stands for
};

// The records of a FASTA file: a line starting with '>' opens one; the lines
// after it are its sequence lines, then at most one dot-bracket line.
std::vector<Record> readRecords(const char* kind, const std::string& path, const std::vector<Line>& lines) {
  std::vector<Record> records;
  for (const Line& line : lines) {
    if (!isContent(line)) continue;
    const size_t first = firstContent(line.text);
    if (line.text[first] == '>') {
      Record record;
      record.name = trimmed(line.text.substr(first + 1));
      record.line = line.number;
      records.push_back(record);
      continue;
    }
    if (records.empty())
      fatal(
          "%s: text before the first record; a record starts with a line '>name', followed by its sequence\n",
          at(kind, path, line.number, (int)first + 1).c_str());
    Record& record = records.back();
    if (record.dotBracketLine != 0)
      fatal(
          "%s: the record of line %d goes on after its dot-bracket line (line %d); a record is its sequence "
          "lines, then one dot-bracket line\n",
          at(kind, path, line.number).c_str(), record.line, record.dotBracketLine);
    if (isDotBracketLine(line)) {
      record.dotBracketLine = line.number;
      addSymbols(line, record.dotBracket);
    } else {
      addSymbols(line, record.sequence);
    }
  }
  return records;
}

// The chain identifier a record's name gives: its first word when that is one
// letter or digit; empty otherwise.
std::string idOfName(const std::string& name) {
  if (name.empty() || !isalnum((unsigned char)name[0]) || (name.size() > 1 && !isBlank(name[1]))) return "";
  return name.substr(0, 1);
}

// The k-th (0-based) chain identifier given to records without one: A-Z,
// a-z, 0-9, then AA, AB, ...
std::string automaticId(int k) {
  static const char v_idCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const int n = (int)sizeof(v_idCharacters) - 1;
  std::string id;
  for (++k; k > 0; k /= n) {
    --k;
    id.insert(id.begin(), v_idCharacters[k % n]);
  }
  return id;
}

// Names the chains of a sequence file's records: the identifiers their names
// give (two records naming the same chain are refused), then, in record
// order, the first automatic identifiers that no record names.
void nameChains(const char* kind, const std::string& path, std::vector<Record>& records) {
  std::map<std::string, int> named;  // identifier -> line of its record
  for (Record& record : records) {
    record.chain = idOfName(record.name);
    if (record.chain.empty()) continue;
    const auto known = named.find(record.chain);
    if (known != named.end())
      fatal("%s: the record names chain %s, as the record of line %d does; give each chain one record\n",
            at(kind, path, record.line).c_str(), record.chain.c_str(), known->second);
    named[record.chain] = record.line;
  }
  int next = 0;
  for (Record& record : records) {
    if (!record.chain.empty()) continue;
    do record.chain = automaticId(next++);
    while (named.count(record.chain));
  }
}

// The chain ids for a message: "A, B, C" (the first few).
std::string chainList(const std::vector<ChainSequence>& chains) {
  std::string text;
  for (size_t k = 0; k < chains.size() && k < 8; ++k) text += (k > 0 ? ", " : "") + chains[k].id;
  if (chains.size() > 8) text += ", ...";
  return text;
}

// The sequence of a sequence file's record in the model's letters.
std::string sequenceOf(const char* kind, const std::string& path, const Record& record) {
  std::string sequence;
  for (const Symbol& s : record.sequence.symbols) {
    const char letter = nucleotideOf(s.c);
    if (letter == '\0')
      fatal(
          "%s: chain %s, residue %d: %s is not a nucleotide; a sequence holds A, C, G and U (T is read as U, "
          "lower case is accepted)\n",
          at(kind, path, s.line, s.column).c_str(), record.chain.c_str(), (int)sequence.size() + 1,
          shown(s.c).c_str());
    sequence += letter;
  }
  return sequence;
}

// Refuses a sequence written beside a dot-bracket that is not the chain's
// own (the wrong file, or the chains in another order).
void checkSequence(const char* kind, const std::string& path, const ChainSequence& chain, const Run& run) {
  const int length = (int)chain.sequence.size();
  for (size_t k = 0; k < run.symbols.size(); ++k) {
    const Symbol& s = run.symbols[k];
    if ((int)k == length)
      fatal("%s: chain %s: the sequence here goes on past the chain's %d residues\n",
            at(kind, path, s.line, s.column).c_str(), chain.id.c_str(), length);
    if (nucleotideOf(s.c) != chain.sequence[k])
      fatal(
          "%s: chain %s, residue %d: %s here, but the chain has %c there; the sequence must be the chain's\n",
          at(kind, path, s.line, s.column).c_str(), chain.id.c_str(), (int)k + 1, shown(s.c).c_str(),
          chain.sequence[k]);
  }
  if (!run.symbols.empty() && (int)run.symbols.size() < length)
    fatal("%s: chain %s: the sequence here ends before residue %d; the chain has %d residues\n",
          at(kind, path, run.endLine, run.endColumn).c_str(), chain.id.c_str(), (int)run.symbols.size() + 1,
          length);
}

// Refuses a chain's dot-bracket whose length is not the chain's.
void checkLength(const char* kind, const std::string& path, const ChainSequence& chain, const Run& run) {
  const size_t length = chain.sequence.size();
  if (run.symbols.size() > length) {
    const Symbol& extra = run.symbols[length];
    fatal("%s: chain %s: the dot-bracket goes on past the chain's %d residues (it has %d characters)\n",
          at(kind, path, extra.line, extra.column).c_str(), chain.id.c_str(), (int)length,
          (int)run.symbols.size());
  }
  if (run.symbols.size() < length)
    fatal("%s: chain %s: the dot-bracket ends before residue %d; the chain has %d residues\n",
          at(kind, path, run.endLine, run.endColumn).c_str(), chain.id.c_str(), (int)run.symbols.size() + 1,
          (int)length);
}

// The base pairs of a dot-bracket over all chains joined in order, one symbol
// per residue (lengths checked before). Each kind of bracket is matched on a
// stack of its own; every residue has one symbol, so none is in two pairs.
std::vector<BasePair> pairsOf(const char* kind, const std::string& path,
                              const std::vector<ChainSequence>& chains, const std::vector<Symbol>& symbols) {
  std::string joined;
  std::vector<size_t> chainOf;
  std::vector<int> numberOf;  // 1-based, in its chain
  for (size_t c = 0; c < chains.size(); ++c)
    for (size_t k = 0; k < chains[c].sequence.size(); ++k) {
      joined += chains[c].sequence[k];
      chainOf.push_back(c);
      numberOf.push_back((int)k + 1);
    }
  auto where = [&](size_t i) {
    return at(kind, path, symbols[i].line, symbols[i].column) + ": chain " + chains[chainOf[i]].id +
           ", residue " + std::to_string(numberOf[i]);
  };

  std::vector<size_t> open[4];  // one stack per kind of bracket
  std::vector<BasePair> pairs;
  for (size_t i = 0; i < symbols.size(); ++i) {
    const char c = symbols[i].c;
    if (c == '.') continue;
    const char* opening = c != '\0' ? strchr(v_openingBrackets, c) : nullptr;
    const char* closing = c != '\0' ? strchr(v_closingBrackets, c) : nullptr;
    if (opening) {
      open[opening - v_openingBrackets].push_back(i);
      continue;
    }
    if (!closing)
      fatal("%s: %s is not a dot-bracket character ('.' for unpaired; (), [], {} or <> for a pair)\n",
            where(i).c_str(), shown(c).c_str());
    const int bracket = (int)(closing - v_closingBrackets);
    if (open[bracket].empty())
      fatal("%s: '%c' closes no '%c'\n", where(i).c_str(), c, v_openingBrackets[bracket]);
    const size_t j = open[bracket].back();
    open[bracket].pop_back();
    if (!canPair(joined[j], joined[i]))
      fatal(
          "%s: '%c' closes the '%c' of chain %s, residue %d (line %d, column %d), but %c and %c cannot pair "
          "(A-U, G-C or G-U)\n",
          where(i).c_str(), c, v_openingBrackets[bracket], chains[chainOf[j]].id.c_str(), numberOf[j],
          symbols[j].line, symbols[j].column, joined[j], joined[i]);
    pairs.push_back(BasePair{(int)j, (int)i, v_openingBrackets[bracket]});
  }
  // The first bracket left open, in file order.
  size_t first = symbols.size();
  for (const std::vector<size_t>& stack : open)
    if (!stack.empty()) first = std::min(first, stack.front());
  if (first < symbols.size()) fatal("%s: '%c' is never closed\n", where(first).c_str(), symbols[first].c);

  std::sort(pairs.begin(), pairs.end(),
            [](const BasePair& a, const BasePair& b) { return a.first < b.first; });
  return pairs;
}

// The pairs of records that carry a dot-bracket line each, one per chain.
std::vector<BasePair> pairsOfRecords(const char* kind, const std::string& path,
                                     const std::vector<ChainSequence>& chains,
                                     const std::vector<Record>& records) {
  std::vector<Symbol> joined;
  for (size_t k = 0; k < records.size(); ++k) {
    checkLength(kind, path, chains[k], records[k].dotBracket);
    const std::vector<Symbol>& symbols = records[k].dotBracket.symbols;
    joined.insert(joined.end(), symbols.begin(), symbols.end());
  }
  return pairsOf(kind, path, chains, joined);
}

// A line of the '&' form cut at its '&'s: one run per chain. A run that is
// empty ends where its '&' stands.
std::vector<Run> partsOf(const Line& line) {
  std::vector<Run> parts(1);
  Run all;
  addSymbols(line, all);
  for (const Symbol& s : all.symbols) {
    if (s.c == '&') {
      if (parts.back().symbols.empty()) {
        parts.back().endLine = s.line;
        parts.back().endColumn = s.column;
      }
      parts.emplace_back();
    } else {
      parts.back().add(s);
    }
  }
  if (parts.back().symbols.empty()) {
    parts.back().endLine = line.number;
    parts.back().endColumn = all.endColumn;
  }
  return parts;
}

// Refuses a line of the '&' form with another number of parts than chains.
void checkParts(const char* kind, const std::string& path, const Line& line, const std::vector<Run>& parts,
                const std::vector<ChainSequence>& chains, const char* what) {
  if (parts.size() == chains.size()) return;
  // Too many: the '&' that opens the first part beyond the chains; too few:
  // the end of the line.
  int column = 0;
  size_t ampersands = 0;
  for (size_t k = 0; k < line.text.size() && column == 0; ++k)
    if (line.text[k] == '&' && ++ampersands == chains.size()) column = (int)k + 1;
  if (column == 0) column = (int)trimmed(line.text).size() + (int)firstContent(line.text) + 1;
  fatal("%s: the %s has %d part(s) separated by '&', but there are %d chains (%s); give one part per chain\n",
        at(kind, path, line.number, column).c_str(), what, (int)parts.size(), (int)chains.size(),
        chainList(chains).c_str());
}

// The dot-bracket file in its '&' form: an optional sequence line, then one
// dot-bracket line over all chains.
std::vector<BasePair> pairsOfJoinedLine(const char* kind, const std::string& path,
                                        const std::vector<Line>& lines,
                                        const std::vector<ChainSequence>& chains) {
  const Line* sequence = nullptr;
  const Line* dotBracket = nullptr;
  for (const Line& line : lines) {
    if (!isContent(line)) continue;
    if (dotBracket)
      fatal(
          "%s: a line after the dot-bracket (line %d); the file holds one dot-bracket over all chains joined "
          "with '&', or one record '>name' per chain\n",
          at(kind, path, line.number).c_str(), dotBracket->number);
    if (isDotBracketLine(line)) {
      dotBracket = &line;
    } else if (sequence) {
      fatal(
          "%s: a second line that is not a dot-bracket (line %d is the sequence); the dot-bracket starts "
          "with "
          "'.' or a bracket\n",
          at(kind, path, line.number).c_str(), sequence->number);
    } else {
      sequence = &line;
    }
  }
  if (!dotBracket)
    fatal("%s: no dot-bracket line after the sequence; a dot-bracket starts with '.' or a bracket\n",
          at(kind, path, sequence->number).c_str());

  if (sequence) {
    const std::vector<Run> parts = partsOf(*sequence);
    checkParts(kind, path, *sequence, parts, chains, "sequence");
    for (size_t k = 0; k < parts.size(); ++k) {
      if (parts[k].symbols.empty())
        fatal("%s: chain %s has no sequence here\n",
              at(kind, path, parts[k].endLine, parts[k].endColumn).c_str(), chains[k].id.c_str());
      checkSequence(kind, path, chains[k], parts[k]);
    }
  }
  const std::vector<Run> parts = partsOf(*dotBracket);
  checkParts(kind, path, *dotBracket, parts, chains, "dot-bracket");
  std::vector<Symbol> joined;
  for (size_t k = 0; k < parts.size(); ++k) {
    checkLength(kind, path, chains[k], parts[k]);
    joined.insert(joined.end(), parts[k].symbols.begin(), parts[k].symbols.end());
  }
  return pairsOf(kind, path, chains, joined);
}

// The dot-bracket file in its FASTA form: one record per chain, in chain
// order.
std::vector<BasePair> pairsOfRecordFile(const char* kind, const std::string& path,
                                        const std::vector<Line>& lines,
                                        const std::vector<ChainSequence>& chains) {
  std::vector<Record> records = readRecords(kind, path, lines);
  for (size_t k = 0; k < records.size(); ++k) {
    Record& record = records[k];
    if (k == chains.size())
      fatal("%s: a record beyond the %d chain(s) (%s); give one record per chain, in chain order\n",
            at(kind, path, record.line).c_str(), (int)chains.size(), chainList(chains).c_str());
    const std::string id = idOfName(record.name);
    if (!id.empty() && id != chains[k].id)
      fatal(
          "%s: the record names chain %s, but record %d stands for chain %s; give one record per chain, in "
          "chain order (%s)\n",
          at(kind, path, record.line).c_str(), id.c_str(), (int)k + 1, chains[k].id.c_str(),
          chainList(chains).c_str());
    record.chain = chains[k].id;
    if (record.dotBracketLine == 0)
      fatal("%s: the record of chain %s has no dot-bracket line\n", at(kind, path, record.line).c_str(),
            record.chain.c_str());
    checkSequence(kind, path, chains[k], record.sequence);
  }
  if (records.size() < chains.size())
    fatal("%s %s: %d record(s) for %d chains (%s); give one record per chain, in chain order\n", kind,
          path.c_str(), (int)records.size(), (int)chains.size(), chainList(chains).c_str());
  return pairsOfRecords(kind, path, chains, records);
}

// --- distance restraints -------------------------------------------------------

// The atoms of the coarse-grained model a restraint may name.
const char* const v_restraintAtoms[] = {"P", "C4'", "N", "C2", "C4/C6", "MB"};

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  size_t k = 0;
  while (k < text.size()) {
    while (k < text.size() && isBlank(text[k])) ++k;
    const size_t start = k;
    while (k < text.size() && !isBlank(text[k])) ++k;
    if (k > start) words.push_back(text.substr(start, k - start));
  }
  return words;
}

// "chain:residue": the chain of printable characters up to the first ':',
// the residue a number (perhaps negative) and perhaps an insertion code
// letter: A:12, B:-3, AB:40A.
bool readResidue(const std::string& field, RestraintAtom* atom) {
  const size_t colon = field.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t k = 0; k < colon; ++k)
    if (!isgraph((unsigned char)field[k])) return false;
  const std::string residue = field.substr(colon + 1);
  size_t k = residue.size() > 0 && residue[0] == '-' ? 1 : 0;
  const size_t digits = k;
  while (k < residue.size() && isdigit((unsigned char)residue[k])) ++k;
  if (k == digits) return false;
  errno = 0;
  const long number = strtol(residue.substr(0, k).c_str(), nullptr, 10);
  if (errno == ERANGE || number < INT_MIN || number > INT_MAX) return false;
  char insertionCode = ' ';
  if (k < residue.size()) {
    if (k + 1 != residue.size() || !isalpha((unsigned char)residue[k])) return false;
    insertionCode = residue[k];
  }
  atom->chain = field.substr(0, colon);
  atom->residue = (int)number;
  atom->insertionCode = insertionCode;
  return true;
}

bool isRestraintAtom(const std::string& name) {
  for (const char* atom : v_restraintAtoms)
    if (name == atom) return true;
  return false;
}

// A finite decimal number written out in full ("4.0x", "nan" and the
// hexadecimal "0x10" are not).
bool readNumber(const std::string& field, double* value) {
  if (field.find_first_of("xX") != std::string::npos) return false;
  char* end = nullptr;
  *value = strtod(field.c_str(), &end);
  return end != field.c_str() && *end == '\0' && std::isfinite(*value);
}

std::string atomText(const RestraintAtom& atom) {
  std::string text = atom.chain + ":" + std::to_string(atom.residue);
  if (atom.insertionCode != ' ') text += atom.insertionCode;
  return text + " " + atom.atom;
}

}  // namespace

SecondaryStructure readSequenceFile(const std::string& path) {
  const char* kind = "sequence file";
  std::vector<Record> records = readRecords(kind, path, structureLinesOf(readText(kind, path)));
  if (records.empty())
    fatal("sequence file %s holds no record; a record is a line '>name' followed by the chain's sequence\n",
          path.c_str());
  nameChains(kind, path, records);

  SecondaryStructure structure;
  const Record* withDotBracket = nullptr;
  const Record* withoutDotBracket = nullptr;
  for (const Record& record : records) {
    if (record.sequence.symbols.empty())
      fatal("%s: the record of chain %s has no sequence\n", at(kind, path, record.line).c_str(),
            record.chain.c_str());
    structure.chains.push_back(ChainSequence{record.chain, sequenceOf(kind, path, record)});
    const Record*& first = record.dotBracketLine != 0 ? withDotBracket : withoutDotBracket;
    if (!first) first = &record;
  }
  if (withDotBracket && withoutDotBracket)
    fatal(
        "%s: the record of chain %s has no dot-bracket line, but the record of chain %s has one (line %d); "
        "give one to every record or to none\n",
        at(kind, path, withoutDotBracket->line).c_str(), withoutDotBracket->chain.c_str(),
        withDotBracket->chain.c_str(), withDotBracket->dotBracketLine);
  if (withDotBracket) structure.pairs = pairsOfRecords(kind, path, structure.chains, records);
  return structure;
}

void readDotBracketFile(const std::string& path, SecondaryStructure& structure) {
  const char* kind = "dot-bracket file";
  if (structure.chains.empty()) fatal("dot-bracket file %s: there are no chains to pair\n", path.c_str());
  const std::vector<Line> lines = structureLinesOf(readText(kind, path));
  const Line* first = nullptr;
  for (const Line& line : lines)
    if (isContent(line)) {
      first = &line;
      break;
    }
  if (!first)
    fatal(
        "dot-bracket file %s holds no dot-bracket; give one over all chains joined with '&', or one record "
        "'>name' per chain\n",
        path.c_str());
  const bool records = first->text[firstContent(first->text)] == '>';
  structure.pairs = records ? pairsOfRecordFile(kind, path, lines, structure.chains)
                            : pairsOfJoinedLine(kind, path, lines, structure.chains);
}

std::vector<DistanceRestraint> readDistanceRestraintFile(const std::string& path) {
  const char* kind = "restraint file";
  const char* form =
      "chain:residue atom chain:residue atom lower upper [weight], e.g. A:12 P B:40A C4' 4.0 7.5 2.0";
  std::vector<DistanceRestraint> restraints;
  for (const Line& line : linesOf(readText(kind, path))) {
    const std::vector<std::string> words = wordsOf(line.text.substr(0, line.text.find('#')));
    if (words.empty()) continue;
    const std::string where = at(kind, path, line.number);
    if (words.size() != 6 && words.size() != 7)
      fatal("%s: %d field(s); a restraint is %s\n", where.c_str(), (int)words.size(), form);
    DistanceRestraint restraint;
    restraint.line = line.number;
    RestraintAtom* atoms[2] = {&restraint.a, &restraint.b};
    for (int k = 0; k < 2; ++k) {
      const std::string& residue = words[2 * k];
      const std::string& name = words[2 * k + 1];
      if (!readResidue(residue, atoms[k]))
        fatal("%s: '%s' is not chain:residue (e.g. A:12, B:-3, B:40A); a restraint is %s\n", where.c_str(),
              residue.c_str(), form);
      if (!isRestraintAtom(name))
        fatal(
            "%s: '%s' is not an atom of the model: P, C4', N, C2, C4/C6 (C6 of a purine, C4 of a pyrimidine) "
            "or MB\n",
            where.c_str(), name.c_str());
      atoms[k]->atom = name;
    }
    const char* names[3] = {"lower bound", "upper bound", "weight"};
    double* values[3] = {&restraint.lower, &restraint.upper, &restraint.weight};
    for (size_t k = 4; k < words.size(); ++k)
      if (!readNumber(words[k], values[k - 4]))
        fatal("%s: the %s '%s' is not a finite decimal number; a restraint is %s\n", where.c_str(),
              names[k - 4], words[k].c_str(), form);
    if (restraint.lower < 0.0) fatal("%s: the lower bound %s is below 0\n", where.c_str(), words[4].c_str());
    if (restraint.upper < restraint.lower)
      fatal("%s: the upper bound %s is below the lower bound %s\n", where.c_str(), words[5].c_str(),
            words[4].c_str());
    if (restraint.weight <= 0.0) fatal("%s: the weight %s is not above 0\n", where.c_str(), words[6].c_str());
    const RestraintAtom &a = restraint.a, &b = restraint.b;
    if (a.chain == b.chain && a.residue == b.residue && a.insertionCode == b.insertionCode &&
        a.atom == b.atom)
      fatal("%s: both atoms are %s; a restraint joins two atoms\n", where.c_str(), atomText(a).c_str());
    restraints.push_back(restraint);
  }
  return restraints;
}
