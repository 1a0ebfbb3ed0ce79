#include "FragmentAutomaton.h"

#include <algorithm>
#include <array>

namespace {

constexpr unsigned kSymbols = 45;
constexpr unsigned kForeign = kSymbols;  // the symbol of every byte an address cannot hold
constexpr std::uint32_t kWidth = kSymbols + 1;
// Encoded transitions (see FDense). State numbers stay below kSparse: that
// would take fragments of 2 GiB, which memory does not hold anyway.
constexpr std::uint32_t kSparse = 0x8000'0000u;
constexpr std::uint32_t kMatch = 0xFFFF'FFFFu;
// A label is the symbol, with kMatched added when reaching the state matches.
constexpr unsigned kMatched = 0x80;
constexpr unsigned kSymbolBits = 0x7F;

// Symbols in byte order: '-', '.', '0'-'9', '@', 'A'-'Z', '[' ... '`'; a-z
// share the symbols of A-Z.
constexpr std::array<std::uint8_t, 256> makeSymbols() {
    std::array<std::uint8_t, 256> symbols{};
    std::uint8_t next = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
        const bool held = byte == '-' || byte == '.' || (byte >= '0' && byte <= '9') ||
                          (byte >= '@' && byte <= '`');
        symbols[byte] = held ? next++ : static_cast<std::uint8_t>(kForeign);
    }
    for (unsigned byte = 'a'; byte <= 'z'; ++byte) symbols[byte] = symbols[byte - ('a' - 'A')];
    return symbols;
}
constexpr std::array<std::uint8_t, 256> kSymbolOf = makeSymbols();
static_assert(kSymbolOf['`'] == kSymbols - 1 && kSymbolOf['z'] == kSymbolOf['Z']);

unsigned symbolOf(char c) { return kSymbolOf[static_cast<unsigned char>(c)]; }

// The fragments' trie while it is built, children in sibling lists.
struct TrieNode {
    std::uint32_t firstChild;  // 0: none (the root is nobody's child)
    std::uint32_t nextSibling;
    std::uint8_t symbol;
    bool ends;  // a fragment ends here
};

// The trie of the fragments that can occur in an address, root first; lowers
// `shortest` to the length of the shortest of them.
std::vector<TrieNode> trieOf(const std::vector<std::string>& fragments, std::size_t& shortest) {
    std::size_t bound = 1;
    for (const std::string& fragment : fragments) bound += fragment.size();
    std::vector<TrieNode> trie;
    trie.reserve(bound);  // what is not used is never touched
    trie.push_back({0, 0, 0, false});
    for (const std::string& fragment : fragments) {
        if (fragment.empty() ||
            std::any_of(fragment.begin(), fragment.end(), [](char c) { return symbolOf(c) == kForeign; })) {
            continue;
        }
        shortest = std::min(shortest, fragment.size());
        std::uint32_t node = 0;
        for (const char c : fragment) {
            if (trie[node].ends) break;  // a prefix of this fragment is one already
            const auto symbol = static_cast<std::uint8_t>(symbolOf(c));
            std::uint32_t child = trie[node].firstChild;
            while (child != 0 && trie[child].symbol != symbol) child = trie[child].nextSibling;
            if (child == 0) {
                child = static_cast<std::uint32_t>(trie.size());
                trie.push_back({0, trie[node].firstChild, symbol, false});
                trie[node].firstChild = child;
            }
            node = child;
        }
        trie[node].ends = true;
    }
    return trie;
}

}  // namespace

FragmentAutomaton::FragmentAutomaton(const std::vector<std::string>& fragments) {
    // Number the states breadth first, children by symbol, so a state's
    // failure link, shorter than the state, has a smaller number. Below the
    // end of a fragment nothing is needed: reaching that end is a match.
    {
        const std::vector<TrieNode> trie = trieOf(fragments, FShortest);
        if (trie.size() == 1) return;
        std::vector<std::uint32_t> nodeOf{0};
        nodeOf.reserve(trie.size());
        FLinks.reserve(trie.size() + 1);
        FLabel.reserve(trie.size());
        FLabel.push_back(0);
        std::vector<std::uint32_t> children;
        std::size_t depth = 0;
        std::size_t depthEnd = 1;  // the first state deeper than `depth`
        for (std::size_t state = 0; state < nodeOf.size(); ++state) {
            if (state == depthEnd) {
                ++depth;
                depthEnd = nodeOf.size();
            }
            if (depth <= kMaxDenseDepth) FDenseStates = static_cast<std::uint32_t>(state + 1);
            FLinks.push_back({static_cast<std::uint32_t>(nodeOf.size()), 0});
            const TrieNode& node = trie[nodeOf[state]];
            if (node.ends) continue;
            children.clear();
            for (std::uint32_t child = node.firstChild; child != 0; child = trie[child].nextSibling) {
                children.push_back(child);
            }
            std::sort(children.begin(), children.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return trie[a].symbol < trie[b].symbol; });
            for (const std::uint32_t child : children) {
                nodeOf.push_back(child);
                const unsigned label = trie[child].symbol | (trie[child].ends ? kMatched : 0);
                FLabel.push_back(static_cast<std::uint8_t>(label));
            }
        }
        FLinks.push_back({static_cast<std::uint32_t>(nodeOf.size()), 0});
    }

    // Failure links and dense rows, the rows holding plain state numbers first.
    const auto states = static_cast<std::uint32_t>(FLabel.size());
    FDenseStates = std::min<std::uint32_t>(FDenseStates, kMaxDenseStates);
    FDense.assign(std::size_t{FDenseStates} * kWidth, 0);
    const auto childOf = [&](std::uint32_t state, unsigned symbol) -> std::uint32_t {
        const std::uint32_t endChild = FLinks[state + 1].firstChild;
        for (std::uint32_t child = FLinks[state].firstChild; child < endChild; ++child) {
            if ((FLabel[child] & kSymbolBits) == symbol) return child;
        }
        return 0;
    };
    // In order of number: a state's row is made from its failure state's,
    // complete by then, and the failure links of its children follow from it.
    for (std::uint32_t state = 0; state < states; ++state) {
        const std::uint32_t fail = FLinks[state].fail;
        const std::uint32_t firstChild = FLinks[state].firstChild;
        const std::uint32_t endChild = FLinks[state + 1].firstChild;
        if (state < FDenseStates) {
            std::uint32_t* const row = &FDense[std::size_t{state} * kWidth];
            if (state != 0) std::copy_n(&FDense[std::size_t{fail} * kWidth], kSymbols, row);
            for (std::uint32_t child = firstChild; child < endChild; ++child) {
                row[FLabel[child] & kSymbolBits] = child;
            }
        }
        for (std::uint32_t child = firstChild; child < endChild; ++child) {
            const unsigned symbol = FLabel[child] & kSymbolBits;
            std::uint32_t target = 0;
            if (state != 0) {
                // Down the failure links to the first state with a full row
                // or with the child: amortised O(1) per state of a fragment.
                std::uint32_t suffix = fail;
                while (suffix >= FDenseStates && childOf(suffix, symbol) == 0) {
                    suffix = FLinks[suffix].fail;
                }
                target = suffix < FDenseStates ? FDense[std::size_t{suffix} * kWidth + symbol]
                                               : childOf(suffix, symbol);
            }
            FLinks[child].fail = target;
            if (FLabel[target] & kMatched) {
                FLabel[child] = static_cast<std::uint8_t>(FLabel[child] | kMatched);
            }
        }
    }
    // Now that every state knows whether it means a match, encode the rows.
    for (std::uint32_t& entry : FDense) {
        if (FLabel[entry] & kMatched) {
            entry = kMatch;
        } else {
            entry = entry < FDenseStates ? entry * kWidth : kSparse | entry;
        }
    }
    if (states == FDenseStates) {
        FLinks = {};
        FLabel = {};
    }
}

std::uint32_t FragmentAutomaton::sparseStep(std::uint32_t state, unsigned symbol) const {
    if (symbol == kForeign) return 0;
    for (;;) {
        const std::uint32_t endChild = FLinks[state + 1].firstChild;
        for (std::uint32_t child = FLinks[state].firstChild; child < endChild; ++child) {
            const unsigned label = FLabel[child];
            if ((label & kSymbolBits) == symbol) return (label & kMatched) ? kMatch : kSparse | child;
            if ((label & kSymbolBits) > symbol) break;
        }
        state = FLinks[state].fail;
        if (state < FDenseStates) return FDense[std::size_t{state} * kWidth + symbol];
    }
}

bool FragmentAutomaton::occursIn(std::string_view text) const {
    if (text.size() < FShortest) return false;
    const std::uint32_t* const dense = FDense.data();
    std::uint32_t step = 0;
    for (const char c : text) {
        const unsigned symbol = symbolOf(c);
        step = step < kSparse ? dense[step + symbol] : sparseStep(step & ~kSparse, symbol);
        if (step == kMatch) return true;
    }
    return false;
}
