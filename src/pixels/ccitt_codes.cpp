// Builds the two code trees from the T.4 tables while compiling. The
// builder refuses (and so the build fails) if two code words collide, if a
// code word is the prefix of another, or if some bit sequence reaches no
// leaf: every tree is complete, so the decoder never meets a missing branch.
#include "pixels/ccitt_codes.h"

#include <cstddef>

namespace vt {
namespace {

constexpr int kMaxTrieNodes = 512;

struct TrieNode {
    int16_t child[2];  // 0: no child (the root is nobody's child)
    bool leaf;
    int32_t kind;
    int32_t run;
};

struct Trie {
    TrieNode nodes[kMaxTrieNodes];
    int count;
};

constexpr void Insert(Trie& trie, const char* bits, int32_t kind, int32_t run) {
    int node = 0;
    for (int i = 0; bits[i] != '\0'; ++i) {
        if (trie.nodes[node].leaf) throw "a code word is the prefix of another";
        if (bits[i] != '0' && bits[i] != '1') throw "a code word holds a character other than 0 and 1";
        int bit = bits[i] - '0';
        if (trie.nodes[node].child[bit] == 0) {
            if (trie.count == kMaxTrieNodes) throw "too many nodes";
            trie.nodes[node].child[bit] = static_cast<int16_t>(trie.count++);
        }
        node = trie.nodes[node].child[bit];
    }
    if (trie.nodes[node].leaf || trie.nodes[node].child[0] != 0 || trie.nodes[node].child[1] != 0)
        throw "a code word collides with another";
    trie.nodes[node].leaf = true;
    trie.nodes[node].kind = kind;
    trie.nodes[node].run = run;
}

// Lays out the subtree of `node` in pre-order from out[at]; returns the
// position after it.
constexpr uint32_t Emit(const Trie& trie, int node, CodeTree& out, uint32_t at) {
    const TrieNode& n = trie.nodes[node];
    if (at >= kCodeTreeWords) throw "the tree does not fit";
    if (n.leaf) {
        out[at++] = n.kind;
        if (n.kind == kLeafTerminating || n.kind == kLeafMakeUp) {
            if (at >= kCodeTreeWords) throw "the tree does not fit";
            out[at++] = n.run;
        }
        return at;
    }
    if (n.child[0] == 0 || n.child[1] == 0) throw "a bit sequence reaches no leaf";
    uint32_t self = at;
    uint32_t afterZero = Emit(trie, n.child[0], out, at + 1);
    out[self] = static_cast<int32_t>(afterZero - self);
    return Emit(trie, n.child[1], out, afterZero);
}

template <std::size_t T, std::size_t M>
constexpr CodeTree BuildCodeTree(const RunCodeWord (&terminating)[T], const RunCodeWord (&makeUp)[M]) {
    Trie trie{};
    trie.count = 1;
    for (const RunCodeWord& c : terminating) Insert(trie, c.bits, kLeafTerminating, c.run);
    for (const RunCodeWord& c : makeUp) Insert(trie, c.bits, kLeafMakeUp, c.run);
    for (const RunCodeWord& c : kExtendedMakeUpCodes) Insert(trie, c.bits, kLeafMakeUp, c.run);
    Insert(trie, kEolCode, kLeafEol, 0);
    Insert(trie, kTwelveZerosCode, kLeafTwelveZeros, 0);
    for (const char* bits : kInvalidCodes) Insert(trie, bits, kLeafInvalid, 0);

    CodeTree tree{};
    if (Emit(trie, 0, tree, 0) != kCodeTreeWords - 1) throw "the tree has not 321 words";
    return tree;  // the last word stays 0
}

constexpr uint32_t LeafEntry(const CodeTree& tree, uint32_t leaf, uint32_t length) {
    int32_t kind = tree[leaf];
    uint32_t run = kind == kLeafTerminating || kind == kLeafMakeUp ? static_cast<uint32_t>(tree[leaf + 1]) : 0;
    return length | static_cast<uint32_t>(-kind) << 4 | run << 8;
}

// Follows the `count` bits of `bits` (first bit most significant) from
// `node` down the tree, stopping early at a leaf; `used` gets the number of
// bits followed. Returns the word reached.
constexpr uint32_t Follow(const CodeTree& tree, uint32_t node, uint32_t bits, uint32_t count, uint32_t& used) {
    used = 0;
    while (tree[node] > 0 && used < count) {
        uint32_t bit = (bits >> (count - 1 - used)) & 1;
        node += bit ? static_cast<uint32_t>(tree[node]) : 1;
        ++used;
    }
    return node;
}

// The lookup tables hold, for every bit sequence, what walking the tree
// one bit at a time finds: the tree stays the one description of the codes.
constexpr CodeLookup BuildLookup(const CodeTree& tree) {
    CodeLookup lookup{};
    uint32_t tables = 0;
    for (uint32_t index = 0; index < (1u << kLookupBits); ++index) {
        uint32_t used = 0;
        uint32_t node = Follow(tree, 0, index, kLookupBits, used);
        if (tree[node] <= 0) {
            lookup.first[index] = LeafEntry(tree, node, used);
            continue;
        }
        // Every index reaches a node of its own at this depth.
        if (tables == kLookupSecondTables) throw "too many second tables";
        for (uint32_t more = 0; more < (1u << kLookupSecondBits); ++more) {
            uint32_t usedMore = 0;
            uint32_t leaf = Follow(tree, node, more, kLookupSecondBits, usedMore);
            if (tree[leaf] > 0) throw "a code word is longer than the two tables reach";
            lookup.second[tables][more] = LeafEntry(tree, leaf, kLookupBits + usedMore);
        }
        lookup.first[index] = tables++ << 8;  // length 0: see the second table
    }
    return lookup;
}

// Every 7-bit index gets the one mode code word it begins with; the build
// fails if an index begins with none or with two.
constexpr ModeLookup BuildModeLookup() {
    ModeLookup lookup{};
    for (uint32_t index = 0; index < (1u << kModeBits); ++index) {
        uint32_t found = 0;
        for (const ModeCodeWord& c : kModeCodes) {
            uint32_t length = 0;
            bool prefix = true;
            for (; c.bits[length] != '\0'; ++length) {
                if (length >= kModeBits) throw "a mode code word is longer than the lookup index";
                uint32_t bit = (index >> (kModeBits - 1 - length)) & 1;
                if (static_cast<uint32_t>(c.bits[length] - '0') != bit) prefix = false;
            }
            if (!prefix) continue;
            if (++found > 1) throw "two mode code words begin alike";
            lookup.entries[index] = static_cast<uint16_t>(length | c.mode << 4 |
                                                          static_cast<uint32_t>(c.offset + 3) << 8);
        }
        if (found == 0) throw "a bit sequence begins no mode code word";
    }
    return lookup;
}

}  // namespace

constexpr CodeTree whiteCodeTree = BuildCodeTree(kWhiteTerminatingCodes, kWhiteMakeUpCodes);
constexpr CodeTree blackCodeTree = BuildCodeTree(kBlackTerminatingCodes, kBlackMakeUpCodes);

constexpr CodeLookup whiteCodeLookup = BuildLookup(whiteCodeTree);
constexpr CodeLookup blackCodeLookup = BuildLookup(blackCodeTree);

constexpr ModeLookup modeCodeLookup = BuildModeLookup();

}  // namespace vt
