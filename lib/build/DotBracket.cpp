#include "build/DotBracket.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "core/Error.hpp"

namespace {

const char kChainIds[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const char kOpening[] = "([{<";
const char kClosing[] = ")]}>";

}  // namespace

SecondaryStructure parseDotBracket(const std::string& sequence, const std::string& dotBracket) {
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
      fatal("unexpected character '%c' in the dot-bracket at position %zu\n", c, k + 1);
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
