// The one-dimensional run-length code words of ITU-T T.4 (Tables 2 and 3)
// and the two code trees that the CCITT decoder walks, built from them at
// compile time.
#pragma once

#include <array>
#include <cstdint>

namespace vt {

struct RunCodeWord {
    const char* bits;  // the code word, first bit first
    int32_t run;       // the run length it stands for
};

// Table 2 of T.4: white terminating code words, runs 0..63.
// clang-format off
inline constexpr RunCodeWord kWhiteTerminatingCodes[64] = {
    {"00110101", 0},  {"000111", 1},    {"0111", 2},      {"1000", 3},
    {"1011", 4},      {"1100", 5},      {"1110", 6},      {"1111", 7},
    {"10011", 8},     {"10100", 9},     {"00111", 10},    {"01000", 11},
    {"001000", 12},   {"000011", 13},   {"110100", 14},   {"110101", 15},
    {"101010", 16},   {"101011", 17},   {"0100111", 18},  {"0001100", 19},
    {"0001000", 20},  {"0010111", 21},  {"0000011", 22},  {"0000100", 23},
    {"0101000", 24},  {"0101011", 25},  {"0010011", 26},  {"0100100", 27},
    {"0011000", 28},  {"00000010", 29}, {"00000011", 30}, {"00011010", 31},
    {"00011011", 32}, {"00010010", 33}, {"00010011", 34}, {"00010100", 35},
    {"00010101", 36}, {"00010110", 37}, {"00010111", 38}, {"00101000", 39},
    {"00101001", 40}, {"00101010", 41}, {"00101011", 42}, {"00101100", 43},
    {"00101101", 44}, {"00000100", 45}, {"00000101", 46}, {"00001010", 47},
    {"00001011", 48}, {"01010010", 49}, {"01010011", 50}, {"01010100", 51},
    {"01010101", 52}, {"00100100", 53}, {"00100101", 54}, {"01011000", 55},
    {"01011001", 56}, {"01011010", 57}, {"01011011", 58}, {"01001010", 59},
    {"01001011", 60}, {"00110010", 61}, {"00110011", 62}, {"00110100", 63},
};
// clang-format on

// Table 3a of T.4: white make-up code words, runs 64..1728.
// clang-format off
inline constexpr RunCodeWord kWhiteMakeUpCodes[27] = {
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},
    {"00110110", 320},   {"00110111", 384},   {"01100100", 448},   {"01100101", 512},
    {"01101000", 576},   {"01100111", 640},   {"011001100", 704},  {"011001101", 768},
    {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536},
    {"010011010", 1600}, {"011000", 1664},    {"010011011", 1728},
};
// clang-format on

// Table 2 of T.4: black terminating code words, runs 0..63.
// clang-format off
inline constexpr RunCodeWord kBlackTerminatingCodes[64] = {
    {"0000110111", 0},    {"010", 1},           {"11", 2},            {"10", 3},
    {"011", 4},           {"0011", 5},          {"0010", 6},          {"00011", 7},
    {"000101", 8},        {"000100", 9},        {"0000100", 10},      {"0000101", 11},
    {"0000111", 12},      {"00000100", 13},     {"00000111", 14},     {"000011000", 15},
    {"0000010111", 16},   {"0000011000", 17},   {"0000001000", 18},   {"00001100111", 19},
    {"00001101000", 20},  {"00001101100", 21},  {"00000110111", 22},  {"00000101000", 23},
    {"00000010111", 24},  {"00000011000", 25},  {"000011001010", 26}, {"000011001011", 27},
    {"000011001100", 28}, {"000011001101", 29}, {"000001101000", 30}, {"000001101001", 31},
    {"000001101010", 32}, {"000001101011", 33}, {"000011010010", 34}, {"000011010011", 35},
    {"000011010100", 36}, {"000011010101", 37}, {"000011010110", 38}, {"000011010111", 39},
    {"000001101100", 40}, {"000001101101", 41}, {"000011011010", 42}, {"000011011011", 43},
    {"000001010100", 44}, {"000001010101", 45}, {"000001010110", 46}, {"000001010111", 47},
    {"000001100100", 48}, {"000001100101", 49}, {"000001010010", 50}, {"000001010011", 51},
    {"000000100100", 52}, {"000000110111", 53}, {"000000111000", 54}, {"000000100111", 55},
    {"000000101000", 56}, {"000001011000", 57}, {"000001011001", 58}, {"000000101011", 59},
    {"000000101100", 60}, {"000001011010", 61}, {"000001100110", 62}, {"000001100111", 63},
};
// clang-format on

// Table 3a of T.4: black make-up code words, runs 64..1728.
// clang-format off
inline constexpr RunCodeWord kBlackMakeUpCodes[27] = {
    {"0000001111", 64},      {"000011001000", 128},   {"000011001001", 192},
    {"000001011011", 256},   {"000000110011", 320},   {"000000110100", 384},
    {"000000110101", 448},   {"0000001101100", 512},  {"0000001101101", 576},
    {"0000001001010", 640},  {"0000001001011", 704},  {"0000001001100", 768},
    {"0000001001101", 832},  {"0000001110010", 896},  {"0000001110011", 960},
    {"0000001110100", 1024}, {"0000001110101", 1088}, {"0000001110110", 1152},
    {"0000001110111", 1216}, {"0000001010010", 1280}, {"0000001010011", 1344},
    {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728},
};
// clang-format on

// Table 3b of T.4: make-up code words shared by both colours, 1792..2560.
// clang-format off
inline constexpr RunCodeWord kExtendedMakeUpCodes[13] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},
    {"000000010010", 1984}, {"000000010011", 2048}, {"000000010100", 2112},
    {"000000010101", 2176}, {"000000010110", 2240}, {"000000010111", 2304},
    {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};
// clang-format on

inline constexpr const char* kEolCode = "000000000001";
// Twelve 0 bits: an EOL preceded by fill bits begins like this.
inline constexpr const char* kTwelveZerosCode = "000000000000";
// Code words that T.4 leaves to extensions (uncompressed mode and others):
// eight, nine or ten 0 bits followed by a 1.
inline constexpr const char* kInvalidCodes[3] = {"000000001", "0000000001", "00000000001"};

// A code tree: an array of signed words in pre-order. A word above 0 is an
// internal node; the 0 bit leads to the next word, the 1 bit to the word
// `value` further on. A word of 0 or below is a leaf of the kind below;
// terminating and make-up leaves are followed by their run length.
enum : int32_t {
    kLeafInvalid = 0,
    kLeafMakeUp = -1,
    kLeafEol = -2,
    kLeafTerminating = -3,
    kLeafTwelveZeros = -4,
};

enum : uint32_t { kCodeTreeWords = 322 };

using CodeTree = std::array<int32_t, kCodeTreeWords>;

extern const CodeTree whiteCodeTree;
extern const CodeTree blackCodeTree;

// Lookup tables derived from the code trees while compiling, so that the
// decoder can take a whole code word per step instead of one bit: the first
// table is indexed by the next kLookupBits bits; the code words longer than
// that continue in a second table of the internal node they reach, indexed
// by the kLookupSecondBits bits after. No code word is longer than
// kLookupBits + kLookupSecondBits (13) bits.
//
// An entry packs the code word's length in bits (bits 0..3), its leaf kind
// negated (bits 4..6: 0 invalid, 1 make-up, 2 EOL, 3 terminating, 4 twelve
// 0 bits) and the run length (bits 8 and up). A first-table entry of length
// 0 sends to second[run field] instead. Entries for bit sequences that end
// at a leaf before all index bits are used are repeated for every value of
// the unused bits.
enum : uint32_t { kLookupBits = 8, kLookupSecondBits = 5, kLookupSecondTables = 16 };

struct CodeLookup {
    uint32_t first[1u << kLookupBits];
    uint32_t second[kLookupSecondTables][1u << kLookupSecondBits];
};

constexpr uint32_t LookupLength(uint32_t entry) {
    return entry & 15;
}
constexpr int32_t LookupKind(uint32_t entry) {
    return -static_cast<int32_t>((entry >> 4) & 7);
}
constexpr uint32_t LookupRun(uint32_t entry) {
    return entry >> 8;
}

extern const CodeLookup whiteCodeLookup;
extern const CodeLookup blackCodeLookup;

// The mode code words of two-dimensional coding (Table 4 of T.4, used by
// T.6 as well): pass, horizontal, the seven vertical modes, the extensions
// (uncompressed mode and others, which the decoder does not read) and the
// seven 0 bits that begin an EOL.
enum : uint32_t { kModePass, kModeHorizontal, kModeVertical, kModeExtension, kModeEolStart };

struct ModeCodeWord {
    const char* bits;
    uint32_t mode;
    int32_t offset;  // vertical modes: a1 - b1, from -3 (VL3) to 3 (VR3)
};

// clang-format off
inline constexpr ModeCodeWord kModeCodes[11] = {
    {"0001", kModePass, 0},         {"001", kModeHorizontal, 0},    {"1", kModeVertical, 0},
    {"011", kModeVertical, 1},      {"000011", kModeVertical, 2},   {"0000011", kModeVertical, 3},
    {"010", kModeVertical, -1},     {"000010", kModeVertical, -2},  {"0000010", kModeVertical, -3},
    {"0000001", kModeExtension, 0}, {"0000000", kModeEolStart, 0},
};
// clang-format on

// Indexed by the next kModeBits bits: the code word's length (bits 0..3),
// its mode (bits 4..7) and, for a vertical mode, its offset plus 3 (bits 8
// and up). Every 7-bit sequence begins with exactly one mode code word.
enum : uint32_t { kModeBits = 7 };

constexpr uint32_t ModeLength(uint32_t entry) {
    return entry & 15;
}
constexpr uint32_t ModeOf(uint32_t entry) {
    return (entry >> 4) & 15;
}
constexpr int32_t ModeOffset(uint32_t entry) {
    return static_cast<int32_t>(entry >> 8) - 3;
}

struct ModeLookup {
    uint16_t entries[1u << kModeBits];
};

extern const ModeLookup modeCodeLookup;

}  // namespace vt
