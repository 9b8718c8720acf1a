// The Linux build's formatter: the directives the filter uses, checked
// against the C library's printf, and its limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/text.h"

namespace vt {
namespace {

TEST(Format, DirectivesAsPrintfWritesThem) {
    FormatBuffer ours;
    char theirs[256];
    struct Case {
        const char* format;
        unsigned value;
    } integers[] = {
        {"%u", 0},        {"%u", 4294967295u},  {"%d", 0xFFFFFFFFu},   {"%d", 0x80000000u},     {"%X", 0xBEEF},
        {"%x", 0xBEEF},   {"%04X", 7},          {"%08X", 0x1F4},       {"%02X", 0xAB},          {"%-5u", 700},
        {"%-5u", 123456}, {"%5d", 0xFFFFFFFDu}, {"%05d", 0xFFFFFFFDu}, {"[%-8d]", 0xFFFFFFF9u}, {"%%%u%%", 5},
    };
    for (const Case& c : integers) {
        // The C library's answer for each directive of the table.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(theirs, sizeof theirs, c.format, c.value);
#pragma GCC diagnostic pop
        EXPECT_EQ(FormatText(&ours, c.format, c.value), static_cast<int32_t>(std::strlen(theirs))) << c.format;
        EXPECT_STREQ(ours.text, theirs) << c.format;
    }
    // 'l' changes nothing: every integer argument is 32 bits.
    FormatText(&ours, "%lu/%ld %08lX", 4294967295u, -3, 0xABCDu);
    EXPECT_STREQ(ours.text, "4294967295/-3 0000ABCD");
    FormatText(&ours, "%-26s: %c%c|%3s|%s", "Software", 'A', 0x0D, "x", static_cast<const char*>(nullptr));
    EXPECT_STREQ(ours.text, "Software                  : A\r|  x|(null)");
}

TEST(Format, StopsAtItsLimit) {
    FormatBuffer out;
    std::string text(3000, 'a');
    EXPECT_EQ(FormatText(&out, "%s", text.c_str()), static_cast<int32_t>(kFormatLimit - 1));
    EXPECT_EQ(std::string(out.text), text.substr(0, kFormatLimit - 1));
    EXPECT_EQ(FormatText(&out, "%5000u", 1u), static_cast<int32_t>(kFormatLimit - 1));
}

}  // namespace
}  // namespace vt
