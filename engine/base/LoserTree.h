#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// The tournament of a k-way merge (a tree of losers): of `count` sources,
// first() is the one that `ahead(a, b)` puts before every other. When that
// source has moved on to its next item (or ended), replay() finds the new
// first with one comparison a level. `ahead` must be a strict order of the
// sources as they stand: ended ones after all others, ties broken (by
// index, say), so the merge's order never depends on the tree's shape.
class LoserTree {
public:
    template <class Ahead>
    void start(std::size_t count, const Ahead& ahead) {
        FTree.assign(count, 0);
        if (count != 0) FTree[0] = playFrom(1, ahead);
    }

    std::size_t first() const { return FTree[0]; }

    template <class Ahead>
    void replay(const Ahead& ahead) {
        // The first's new item meets only the losers on its way up.
        std::size_t winner = FTree[0];
        for (std::size_t node = (winner + FTree.size()) / 2; node > 0; node /= 2) {
            if (ahead(FTree[node], winner)) std::swap(FTree[node], winner);
        }
        FTree[0] = winner;
    }

private:
    // Plays the matches below node `node`; returns the winner. Node n's
    // children are 2n and 2n + 1; node count + i is source i.
    template <class Ahead>
    std::size_t playFrom(std::size_t node, const Ahead& ahead) {
        const std::size_t count = FTree.size();
        if (node >= count) return node - count;
        const std::size_t left = playFrom(2 * node, ahead);
        const std::size_t right = playFrom(2 * node + 1, ahead);
        const bool leftWins = ahead(left, right);
        FTree[node] = leftWins ? right : left;
        return leftWins ? left : right;
    }

    // FTree[0]: the first source; FTree[n], n > 0: the loser at node n.
    std::vector<std::size_t> FTree;
};
