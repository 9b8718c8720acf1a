/*
 * Turns a 16-bit tag number into a printable name by scanning a constant table from its first row.
 * The row count is computed from the array itself, so a row added or removed changes the search
 * range with no second edit. Including the header matters for linkage too: its extern declarations
 * make these const objects visible to other source files, where const alone would keep them local
 * to this one.
 */
#include "tiff/tagnames.h"

namespace vt {

// In ascending order of tag. The names are those the filter has always
// shown, spelling included.
// clang-format off
const TagName kTagNames[] = {
    {  254, "NewSubfileType"},
    {  255, "SubfileType"},
    {  256, "ImageWidth"},
    {  257, "ImageLength"},
    {  258, "BitsPerSample"},
    {  259, "Compression"},
    {  262, "PhotometricInterpretation"},
    {  263, "Treshholding"},
    {  264, "CellWidth"},
    {  265, "CellLength"},
    {  266, "FillOrder"},
    {  269, "DocumentName"},
    {  270, "ImageDescription"},
    {  271, "Make"},
    {  272, "Model"},
    {  273, "StripOffsets"},
    {  274, "Orientation"},
    {  277, "SamplesPerPixel"},
    {  278, "RowsPerStrip"},
    {  279, "StripByteCounts"},
    {  280, "MinSampleValue"},
    {  281, "MaxSampleValue"},
    {  282, "XResolution"},
    {  283, "YResolution"},
    {  284, "PlanarConfiguration"},
    {  285, "PageName"},
    {  286, "XPosition"},
    {  287, "YPosition"},
    {  288, "FreeOffsets"},
    {  289, "FreeByteCounts"},
    {  290, "GrayResponceUnit"},
    {  291, "GrayResponceCurve"},
    {  292, "T4Options"},
    {  293, "T6Options"},
    {  296, "ResolutionUnit"},
    {  297, "PageNumber"},
    {  301, "TransferFunction"},
    {  305, "Software"},
    {  306, "DateTime"},
    {  315, "Artist"},
    {  316, "HostComputer"},
    {  317, "Predictor"},
    {  318, "WhitePoint"},
    {  319, "PrimaryChromaticities"},
    {  320, "ColorMap"},
    {  321, "HalftoneHints"},
    {  322, "TileWidth"},
    {  323, "TileLength"},
    {  324, "TileOffsets"},
    {  325, "TileByteCounts"},
    {  326, "BadFaxLines"},
    {  327, "CleanFaxData"},
    {  328, "ConsecutiveBadFaxLines"},
    {  332, "InkSet"},
    {  333, "InkNames"},
    {  334, "NumberOfInks"},
    {  336, "DotRange"},
    {  337, "TargetPrinter"},
    {  338, "ExtraSamples"},
    {  339, "SampleFormat"},
    {  340, "SMinSampleValue"},
    {  341, "SMaxSampleValue"},
    {  342, "TransferRange"},
    {  512, "JPEGProc"},
    {  513, "JPEGInterchangeFormat"},
    {  514, "JPEGInterchangeFormatLngth"},
    {  515, "JPEGRestartIntreval"},
    {  517, "JPEGLosslessPredictors"},
    {  518, "JPEGPointTransforms"},
    {  519, "JPEGQTables"},
    {  520, "JPEGDCTables"},
    {  521, "JPEGACTables"},
    {  529, "YCbCrCoefficients"},
    {  530, "YCbCrSubSampling"},
    {  531, "YCbCrPositioning"},
    {  532, "ReferenceBlackWhite"},
    {33432, "Copyright"},
};
// clang-format on

const uint32_t kTagNameCount = sizeof kTagNames / sizeof kTagNames[0];

// The result points into the static table, so it stays valid for the whole run and must not be
// freed.
const TagName* FindTagName(uint16_t tag) {
    // The scan does not use the ascending order and stops at the first match: 254 is found at
    // once, 33432 only at the last row. If a tag had two rows, the later one would never be
    // returned.
    for (uint32_t i = 0; i < kTagNameCount; ++i)
        if (static_cast<uint16_t>(kTagNames[i].tag) == tag) return &kTagNames[i];
    // Reached for 347, for example, which tags.h numbers but the table does not name, so test the
    // result before reading its name.
    return nullptr;
}

}  // namespace vt
