#include "build/DotBracket.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "core/Error.hpp"
#include "core/functions.hpp"

namespace {

const char kChainIds[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const char kOpening[] = "([{<";
const char kClosing[] = ")]}>";

// A character that prints nothing (a carriage return that a line of a file
// with Windows line ends brings along, a tab) is named with its position
// before anything else is said of the text; echoed, it would garble the
// message, and its place would seem to be the length or another character.
void refuseInvisible(const std::string& text, const char* what, const char* role) {
  for (size_t k = 0; k < text.size(); ++k)
    if (!std::isgraph((unsigned char)text[k]))
      fatal("the %s holds %s at position %zu, which is no %s; remove it%s\n", what,
            shownCharacter(text[k]).c_str(), k + 1, role,
            text[k] == '\r' ? " (a line of a file with Windows line ends brings one along)" : "");
}

}  // namespace

SecondaryStructure parseDotBracket(const std::string& sequence, const std::string& dotBracket) {
  refuseInvisible(sequence, "sequence", "nucleotide");
  refuseInvisible(dotBracket, "dot-bracket", "dot-bracket character");
  if (dotBracket.size() != sequence.size())
    fatal("the dot-bracket has %zu characters but the sequence has %zu (chains separated by '&' in both)\n",
          dotBracket.size(), sequence.size());
  SecondaryStructure ss;
  ss.chains.push_back(ChainSequence{std::string(1, kChainIds[0]), ""});
  // Open brackets of each kind: (text position, sequence position).
  std::vector<std::pair<size_t, int>> open[4];
  int position = 0;  // in the chains joined, without the '&'
  for (size_t k = 0; k < dotBracket.size(); ++k) {
    const char c = dotBracket[k];
    if ((sequence[k] == '&') != (c == '&'))
      fatal(
          "the '&' between the chains stands at position %zu in one of sequence and dot-bracket but not in "
          "the other\n",
          k + 1);
    if (c == '&') {
      if (ss.chains.size() + 1 >= sizeof(kChainIds)) fatal("more than %zu chains\n", sizeof(kChainIds) - 1);
      ss.chains.push_back(ChainSequence{std::string(1, kChainIds[ss.chains.size()]), ""});
      continue;
    }
    ss.chains.back().sequence += (char)std::toupper((unsigned char)sequence[k]);
    const char* opening = strchr(kOpening, c);
    const char* closing = strchr(kClosing, c);
    if (c && opening) {
      open[opening - kOpening].push_back({k, position});
    } else if (c && closing) {
      auto& stack = open[closing - kClosing];
      if (stack.empty()) fatal("unbalanced dot-bracket: '%c' at position %zu closes nothing\n", c, k + 1);
      BasePair pair;
      pair.first = stack.back().second;
      pair.second = position;
      pair.bracket = kOpening[closing - kClosing];
      ss.pairs.push_back(pair);
      stack.pop_back();
    } else if (c != '.') {
      fatal("unexpected character %s in the dot-bracket at position %zu\n", shownCharacter(c).c_str(), k + 1);
    }
    ++position;
  }
  for (const auto& stack : open)
    if (!stack.empty())
      fatal("unbalanced dot-bracket: '%c' at position %zu is never closed\n", dotBracket[stack.back().first],
            stack.back().first + 1);
  std::sort(ss.pairs.begin(), ss.pairs.end(),
            [](const BasePair& a, const BasePair& b) { return a.first < b.first; });
  return ss;
}
