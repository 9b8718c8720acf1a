/* Compiled in every language mode a host may use (header_test.sh): the
 * header alone, warnings as errors. Each PFN_ type must take its export's
 * address without a cast, and each ordinal must be the one the .def gives. */
#include "vantorel.h"

/* A mismatch makes the array size -1, which stops the compilation in C and C++ alike without
   needing a static assertion. If VT_ORDINAL_RD_READ_BAND is 11, the type is char[1]; with 10 it
   would be char[-1]. The typedef produces no code. */
#define CHECK_ORDINAL(name, n) typedef char name##_ordinal[(VT_ORDINAL_##n) == (name##_expected) ? 1 : -1]

/* Written out as numbers instead of taken from the header, so that a change of an ordinal there is
   noticed. A new export needs an entry here, a CHECK_ORDINAL line and a pointer below. */
enum {
    ConvGetVersion_expected = 1,
    ConvGetDllInfo_expected = 2,
    ConvAbout_expected = 3,
    RDCheckFile_expected = 4,
    RDGetImageCount_expected = 5,
    RDGetImageInfo_expected = 6,
    DetailsDlgProc_expected = 7,
    RDShowDetails_expected = 8,
    RDReadHeader_expected = 9,
    RDSetupReading_expected = 10,
    RDReadBand_expected = 11,
    RDCleanUp_expected = 12,
    ConvGetErrorString_expected = 13
};

CHECK_ORDINAL(ConvGetVersion, CONV_GET_VERSION);
CHECK_ORDINAL(ConvGetDllInfo, CONV_GET_DLL_INFO);
CHECK_ORDINAL(ConvAbout, CONV_ABOUT);
CHECK_ORDINAL(RDCheckFile, RD_CHECK_FILE);
CHECK_ORDINAL(RDGetImageCount, RD_GET_IMAGE_COUNT);
CHECK_ORDINAL(RDGetImageInfo, RD_GET_IMAGE_INFO);
CHECK_ORDINAL(DetailsDlgProc, DETAILS_DLG_PROC);
CHECK_ORDINAL(RDShowDetails, RD_SHOW_DETAILS);
CHECK_ORDINAL(RDReadHeader, RD_READ_HEADER);
CHECK_ORDINAL(RDSetupReading, RD_SETUP_READING);
CHECK_ORDINAL(RDReadBand, RD_READ_BAND);
CHECK_ORDINAL(RDCleanUp, RD_CLEAN_UP);
CHECK_ORDINAL(ConvGetErrorString, CONV_GET_ERROR_STRING);

/* A prototype ahead of the definition satisfies compilers that warn about its absence. */
int vt_header_check(void);
int vt_header_check(void) {
    /* The check is the initialization itself: a signature that differs from its PFN_ type is
       diagnosed at compile time. */
    PFN_ConvGetVersion convGetVersion = ConvGetVersion;
    PFN_ConvGetDllInfo convGetDllInfo = ConvGetDllInfo;
    PFN_ConvAbout convAbout = ConvAbout;
    PFN_RDCheckFile rdCheckFile = RDCheckFile;
    PFN_RDGetImageCount rdGetImageCount = RDGetImageCount;
    PFN_RDGetImageInfo rdGetImageInfo = RDGetImageInfo;
    PFN_DetailsDlgProc detailsDlgProc = DetailsDlgProc;
    PFN_RDShowDetails rdShowDetails = RDShowDetails;
    PFN_RDReadHeader rdReadHeader = RDReadHeader;
    PFN_RDSetupReading rdSetupReading = RDSetupReading;
    PFN_RDReadBand rdReadBand = RDReadBand;
    PFN_RDCleanUp rdCleanUp = RDCleanUp;
    PFN_ConvGetErrorString convGetErrorString = ConvGetErrorString;
    /* Uses all the pointers, so none is reported as an unused variable. */
    return convGetVersion != 0 && convGetDllInfo != 0 && convAbout != 0 && rdCheckFile != 0 && rdGetImageCount != 0 &&
           rdGetImageInfo != 0 && detailsDlgProc != 0 && rdShowDetails != 0 && rdReadHeader != 0 &&
           rdSetupReading != 0 && rdReadBand != 0 && rdCleanUp != 0 && convGetErrorString != 0;
}
